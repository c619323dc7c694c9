// SPDX-License-Identifier: MIT
#include "app/routes.h"

#include "screens/home/home_page.h"
#include "screens/operation/operation_page.h"

QList<Route> RouteConfig::routes(OperationLogic &logic) {
    return {
        {QStringLiteral("/home"), [&logic] { return static_cast<QWidget *>(new HomePage(logic)); }},
        {QStringLiteral("/operation"), [&logic] { return static_cast<QWidget *>(new OperationPage(logic)); }},
    };
}
