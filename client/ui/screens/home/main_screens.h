#pragma once

#include <QString>

namespace kelmora::mainScreens {

// The main screens the drawer and the home screen open, by their file in the
// app's QML module.
inline constexpr const char *sales = "ui/screens/sales/SalesScreen.qml";
inline constexpr const char *productList = "ui/screens/products/ProductListScreen.qml";
inline constexpr const char *customerList = "ui/screens/customers/CustomerListScreen.qml";
inline constexpr const char *transactionList = "ui/screens/transactions/TransactionListScreen.qml";
inline constexpr const char *analytics = "ui/screens/analytics/AnalyticsDashboardScreen.qml";
inline constexpr const char *home = "ui/screens/home/HomeScreen.qml";

// "qrc:/Kelmora/<path>" when that screen is part of the app, else an empty
// text: an entry whose screen is not there does nothing.
QString urlOf(const char *path);

} // namespace kelmora::mainScreens
