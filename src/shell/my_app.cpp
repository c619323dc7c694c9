/*
 * Runs the root widget as a page stack: a stacked layout holds the pages, the newest last and on
 * view. The constructor picks "/home" from the route list and sends the widget it builds through
 * pushPage, the way later pages enter too. pushPage and popPage emit pageChanged after the layout
 * has settled, so a listener may read topPage and pageCount at once.
 */
#include "shell/my_app.h"

#include "pages/home/home_page.h"

#include <QApplication>
#include <QLocale>
#include <QPalette>
#include <QStackedLayout>
#include <QStyleFactory>

namespace {
MyApp *g_instance = nullptr;
}

const QList<Route> &RouteConfig::getPages() {
    // The route holds a function, so no HomePage exists until build() is called.
    static const QList<Route> pages{{QStringLiteral("/home"), [] { return static_cast<QWidget *>(new HomePage); }}};
    return pages;
}

MyApp::MyApp(QWidget *parent) : QWidget(parent), _stack(new QStackedLayout(this)) {
    g_instance = this;
    _stack->setContentsMargins(0, 0, 0, 0);
    const auto &routes = RouteConfig::getPages();
    for (const auto &route : routes) {
        if (route.name == QLatin1String("/home"))
            pushPage(route.build());
    }
}

MyApp *MyApp::instance() { return g_instance; }

void MyApp::applyTheme() {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication::setApplicationDisplayName(QString()); // the title is set by start-up
    // Set before the palette is read below, because a style change can bring its own standard
    // palette.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Keep the platform's light or dark palette and give it the blue accent.
    QPalette palette = QApplication::palette();
    const QColor blue(0x21, 0x96, 0xF3);
    palette.setColor(QPalette::Highlight, blue);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, blue);
    QApplication::setPalette(palette);
}

void MyApp::pushPage(QWidget *page) {
    // Adding the page makes it a child of this widget, which then owns it.
    _stack->addWidget(page);
    _stack->setCurrentWidget(page);
    emit pageChanged();
}

bool MyApp::popPage() {
    if (_stack->count() <= 1)
        return false;
    QWidget *top = _stack->widget(_stack->count() - 1);
    _stack->removeWidget(top);
    // removeWidget leaves the page a child of this widget, so it still has to be deleted;
    // deferring that lets a page close itself from its own signal handler.
    top->deleteLater();
    _stack->setCurrentIndex(_stack->count() - 1);
    emit pageChanged();
    return true;
}

QWidget *MyApp::topPage() const { return _stack->currentWidget(); }
int MyApp::pageCount() const { return _stack->count(); }
