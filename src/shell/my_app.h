#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QStackedLayout;

// One named route of the application.
struct Route {
    QString name;
    std::function<QWidget *()> build;
};

class RouteConfig {
public:
    // Created on first use: the one route "/home".
    static const QList<Route> &getPages();
};

// The application root: blue theme, light or dark after the system, the page
// stack starting at "/home".
class MyApp : public QWidget {
    Q_OBJECT
public:
    explicit MyApp(QWidget *parent = nullptr);

    static MyApp *instance();
    static void applyTheme();

    void pushPage(QWidget *page);
    // Closes the topmost page, provided there is one below it.
    bool popPage();
    QWidget *topPage() const;
    int pageCount() const;

signals:
    void pageChanged();

private:
    QStackedLayout *_stack;
};
