// SPDX-License-Identifier: MIT
#include "app/routes.h"

#include "screens/home/home_page.h"
#include "screens/operation/operation_page.h"

// Builds the route table, pairing each path with a factory; a page is created only when its
// factory runs, so both references must still be valid then.
QList<Route> RouteConfig::routes(OperationLogic &logic, MeterDirectory &meters) {
    return {
        {QStringLiteral("/home"), [&logic, &meters] { return static_cast<QWidget *>(new HomePage(logic, meters)); }},
        {QStringLiteral("/operation"),
         [&logic, &meters] { return static_cast<QWidget *>(new OperationPage(logic, meters)); }},
    };
}
