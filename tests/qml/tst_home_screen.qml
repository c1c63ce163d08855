import QtQuick
import QtQuick.Controls
import QtTest
import Kelmora
import Kelmora.Test

// The home screen and its drawer through their real QML, under the real auth
// gate, with the real session and dashboard figures over the scripted server.
Item {
    id: window
    width: 800
    height: 900

    ScriptedServer { id: server }

    TestStackView {
        id: stack
        anchors.fill: parent
    }

    Component {
        id: gateComponent
        AuthGate {}
    }

    TestCase {
        id: testCase
        name: "HomeScreen"
        when: windowShown

        readonly property var routes: ["/api/v1/reports/sales-trend", "/api/v1/transactions/count",
                                       "/api/v1/customers/count", "/api/v1/users/count",
                                       "/api/v1/reports/top-products"]

        function scriptFigures(sales, transactions, customers, options) {
            const bodies = [{ data: [{ totalSales: sales }] }, { data: { count: transactions } },
                            { data: { count: customers } }, { data: { count: 2 } }, { data: [] }]
            for (let i = 0; i < routes.length; ++i)
                server.reply("GET", routes[i], 200, bodies[i], options || {})
        }

        function gate() { return stack.get(0) }
        function home() { return gate().screen }
        function child(name, root) {
            const item = findChild(root || home(), name)
            verify(item, "no " + name)
            return item
        }
        function body() { return home().screenState.body }

        // Opens the app logged in, on the gate's home screen.
        function openHome() {
            stack.clear()
            verify(TestApp.startLoggedIn(server.baseUrl + "/api/v1", "user-1", "org-1"))
            Navigator.stack = stack
            stack.push(gateComponent)
            tryVerify(function () { return home() && home().objectName === "homeScreen" })
        }

        function showFigures(sales, transactions, customers) {
            scriptFigures(sales, transactions, customers)
            openHome()
            verify(server.waitForRequests(5))
            tryCompare(home().screenState.dashboard, "isLoading", false)
            compare(body(), HomeScreenState.Content)
            waitForRendering(home())
        }

        function statValues() {
            const grid = child("statCards")
            let values = []
            for (let i = 0; i < grid.children.length; ++i) {
                const value = findChild(grid.children[i], "statValue")
                if (value)
                    values.push([findChild(grid.children[i], "statTitle").text, value.text])
            }
            return values
        }

        function openDialog(name) {
            const dialog = findChild(home(), name)
            verify(dialog, "no " + name)
            tryCompare(dialog, "opened", true)
            return dialog
        }

        function init() {
            server.clear()
        }

        function cleanup() {
            stack.clear()
            TestApp.stop()
        }

        function cleanupTestCase() {
            waitForRendering(window)
            wait(50)
        }

        // A slow back end: the progress indicator alone until all five answers
        // are in, then the figures.
        function test_progressThenFigures() {
            scriptFigures(123456.5, 7, 42, { hold: true })
            openHome()
            verify(server.waitForRequests(5))
            compare(server.heldCount, 5)
            verify(child("homeProgress").visible)
            verify(!child("homeContent").visible)
            verify(!child("homeError").visible)

            server.releaseAll()
            tryVerify(function () { return child("homeContent").visible })
            verify(!child("homeProgress").visible)
            compare(child("welcome").text, "Welcome back!")
            compare(statValues(), [["Today's Sales", "₹1,23,456.50"], ["Transactions", "7"],
                                   ["Total Customers", "42"], ["Low Stock", "0"]])
            // Nothing more is fetched without being asked.
            wait(100)
            compare(server.requestCount, 5)
        }

        function test_errorFormAndTryAgain() {
            server.reply("GET", routes[3], 404, { message: "Route not found" })
            server.reply("GET", routes[0], 200, { data: [{ totalSales: 50 }] })
            openHome()
            tryVerify(function () { return child("homeError").visible })
            verify(!child("homeContent").visible)
            compare(child("homeErrorMessage").text, "Failed to load dashboard data. Please try again.")

            scriptFigures(10, 1, 2)
            waitForRendering(home())
            mouseClick(child("tryAgainButton"))
            tryVerify(function () { return child("homeContent").visible })
            compare(statValues()[0][1], "₹10.00")
            compare(server.requestCount, 10)
        }

        // A refresh keeps the cards while today's sales are non-zero, and
        // shows the progress indicator alone while they are zero.
        function test_refreshForms_data() {
            return [
                { tag: "sales non-zero", sales: 99.5, whileLoading: HomeScreenState.Content },
                { tag: "sales zero", sales: 0, whileLoading: HomeScreenState.Loading },
            ]
        }
        function test_refreshForms(data) {
            showFigures(data.sales, 3, 4)
            scriptFigures(data.sales + 1, 3, 4, { hold: true })
            mouseClick(child("refreshButton"))
            verify(server.waitForRequests(10))
            compare(home().screenState.dashboard.isLoading, true)
            compare(body(), data.whileLoading)
            compare(child("homeContent").visible, data.whileLoading === HomeScreenState.Content)
            server.releaseAll()
            tryCompare(home().screenState.dashboard, "isLoading", false)
            compare(body(), HomeScreenState.Content)
            waitForRendering(home())
        }

        function test_pullToRefreshWaitsForTheFetch() {
            showFigures(5, 1, 1)
            scriptFigures(6, 1, 1, { hold: true })
            const content = child("homeContent")
            const indicator = child("refreshIndicator")
            mousePress(content, content.width / 2, 40)
            for (let y = 60; y <= 300; y += 20)
                mouseMove(content, content.width / 2, y)
            mouseRelease(content, content.width / 2, 300)
            verify(server.waitForRequests(10))
            compare(home().screenState.refreshing, true)
            verify(indicator.visible)
            server.releaseAll()
            tryCompare(home().screenState, "refreshing", false)
            tryCompare(indicator, "visible", false)
            compare(statValues()[0][1], "₹6.00")
        }

        function test_logoutDialog_data() {
            return [
                { tag: "confirmed", press: "dialogConfirm", loggedOut: true },
                { tag: "cancelled", press: "dialogCancel", loggedOut: false },
                { tag: "tap outside", press: "", loggedOut: false },
            ]
        }
        function test_logoutDialog(data) {
            showFigures(1, 1, 1)
            mouseClick(child("logoutButton"))
            const dialog = openDialog("homeLogoutDialog")
            compare(dialog.title, "Confirm Logout")
            compare(dialog.contentItem.text, "Are you sure you want to log out?")
            compare(child("dialogConfirm", dialog.footer).text, "Logout")
            if (data.press.length > 0)
                mouseClick(child(data.press, dialog.footer))
            else
                mouseClick(window, window.width - 10, window.height - 10)
            // A logout removes the home screen, and its dialog with it.
            if (!data.loggedOut)
                tryCompare(dialog, "visible", false)
            compare(Registry.authProvider.isAuth, !data.loggedOut)
            tryVerify(function () {
                return gate().screen.objectName === (data.loggedOut ? "loginScreen" : "homeScreen")
            })
        }

        function test_drawerHeaderAndEntries() {
            showFigures(1, 1, 1)
            const drawer = home().drawer
            compare(child("appBarLeading").Accessible.name, "Open navigation menu")
            drawer.open()
            tryCompare(drawer, "opened", true)
            compare(child("drawerOrganization", drawer.contentItem).text, "Org ID: org-1")
            for (const title of ["Dashboard", "New Sale", "Products", "Customers", "Sales History", "Logout"])
                verify(findChild(drawer.contentItem, "drawerEntry_" + title), title)

            // Logout: the drawer closes, then the drawer's own dialog asks.
            mouseClick(child("drawerEntry_Logout", drawer.contentItem))
            tryCompare(drawer, "opened", false)
            const dialog = openDialog("drawerLogoutDialog")
            compare(dialog.title, "Logout")
            mouseClick(child("dialogConfirm", dialog.footer))
            tryVerify(function () { return gate().screen.objectName === "loginScreen" })
            compare(Registry.authProvider.isAuth, false)
        }

        // "Dashboard" replaces the home screen by a new one, which fetches
        // again; the gate still switches to the login screen at logout.
        function test_drawerDashboardMakesNewHomeScreen() {
            showFigures(1, 1, 1)
            const first = home()
            first.drawer.open()
            tryCompare(first.drawer, "opened", true)
            scriptFigures(2, 2, 2)
            mouseClick(child("drawerEntry_Dashboard", first.drawer.contentItem))
            tryVerify(function () { return home() && home() !== first && home().objectName === "homeScreen" })
            compare(stack.depth, 1)
            verify(server.waitForRequests(10))
            tryVerify(function () { return statValues()[0][1] === "₹2.00" })
            verify(!home().drawer.opened)

            Registry.authProvider.startLogout()
            tryVerify(function () { return gate().screen.objectName === "loginScreen" })
        }

        // "Products" pushes its screen over the home screen; back on the home
        // screen the drawer is open again and nothing was fetched again.
        function test_drawerEntryPushesAndComesBackOpen() {
            showFigures(1, 1, 1)
            const drawer = home().drawer
            drawer.open()
            tryCompare(drawer, "opened", true)
            mouseClick(child("drawerEntry_Products", drawer.contentItem))
            tryCompare(stack, "depth", 2)
            verify(stack.currentItem !== gate())
            tryCompare(drawer, "opened", false)

            const fetched = server.requests().filter(r => r.path.indexOf("/count") >= 0).length
            Navigator.pop()
            tryCompare(stack, "depth", 1)
            tryCompare(drawer, "opened", true)
            compare(server.requests().filter(r => r.path.indexOf("/count") >= 0).length, fetched)
            drawer.close()
            tryCompare(drawer, "opened", false)
        }

        function test_quickActionOpensItsScreen() {
            showFigures(1, 1, 1)
            const content = child("homeContent")
            content.contentY = content.contentHeight - content.height
            const tile = findChild(child("quickActions"), "actionTile_Analytics")
            verify(tile)
            waitForRendering(content)
            mouseClick(tile)
            tryCompare(stack, "depth", 2)
            Navigator.pop()
            tryCompare(stack, "depth", 1)
            wait(100)
            compare(server.requests().filter(r => r.path === routes[0]).length, 1)
        }

        function test_quickActions() {
            showFigures(1, 1, 1)
            const grid = child("quickActions")
            let titles = []
            for (let i = 0; i < grid.children.length; ++i)
                if (grid.children[i].title !== undefined)
                    titles.push(grid.children[i].title)
            compare(titles, ["New Sale", "Products", "Customers", "Sales History", "Analytics"])
            compare(grid.Accessible.name, "Quick Actions")
        }
    }
}
