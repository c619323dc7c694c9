#pragma once

#include <QWidget>

// The device list page (route "/home").
class HomePage : public QWidget {
    Q_OBJECT
public:
    explicit HomePage(QWidget *parent = nullptr);
};
