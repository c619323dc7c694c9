/*
 * Builds a page with one title label, which the stretch added below it keeps at the top.
 */
#include "pages/home/home_page.h"

#include <QLabel>
#include <QVBoxLayout>

HomePage::HomePage(QWidget *parent) : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("Device List"), this);
    title->setObjectName(QStringLiteral("pageTitle"));
    layout->addWidget(title);
    layout->addStretch();
}
