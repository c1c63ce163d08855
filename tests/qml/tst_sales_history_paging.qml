import QtQuick
import QtQuick.Controls
import QtTest
import Kelmora
import Kelmora.Test

// The sales history and the analytics screen against the real kelmora-server
// holding a few hundred sales: the history comes a page of 50 at a time as
// the list is scrolled, in the back end's order, and the analytics figures
// are the back end's over all sales, not over the pages loaded.
Item {
    id: window
    width: 800
    height: 800

    RealServer { id: backEnd }

    Connections {
        target: TransientMessages
        function onMessageShown(text, look) { Qt.callLater(TransientMessages.dismissCurrent) }
    }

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
        name: "SalesHistoryPaging"
        when: windowShown

        readonly property string screens: "qrc:/Kelmora/ui/screens/"
        readonly property int added: 292
        property string token: ""
        property string customerId: ""
        property string productId: ""

        function initTestCase() {
            if (!backEnd.available)
                skip("this build has no kelmora-server")
            verify(backEnd.start(), backEnd.errorText)
            TestApp.start(backEnd.baseUrl + "/api/v1")
            Navigator.stack = stack
            token = dataOf(ask("POST", "auth/login", { username: "demo", password: backEnd.password })).token
            productId = dataOf(ask("POST", "products", { name: "Paging Tea", price: 1.5, stock: 100000 }))._id
            customerId = dataOf(ask("POST", "customers", { name: "Paula Paging" }))._id
            for (let i = 0; i < added; ++i)
                recordSale(i % 3 === 0 ? customerId : null, (i % 17) + 1)

            const entry = stack.push(gateComponent)
            tryCompare(entry.screen, "objectName", "loginScreen")
            Registry.authProvider.loginFromUi("demo", backEnd.password)
            tryVerify(function () { return entry.screen && entry.screen.objectName === "homeScreen" }, 15000)
        }

        function cleanupTestCase() {
            stack.clear()
            TestApp.stop()
            waitForRendering(window)
            wait(50)
            backEnd.stop()
        }

        function ask(method, path, body) {
            const request = new XMLHttpRequest()
            let done = false
            request.onreadystatechange = function () {
                if (request.readyState === XMLHttpRequest.DONE)
                    done = true
            }
            request.open(method, backEnd.baseUrl + "/api/v1/" + path)
            request.setRequestHeader("Content-Type", "application/json")
            if (token.length > 0)
                request.setRequestHeader("Authorization", "Bearer " + token)
            request.send(body === undefined ? "" : JSON.stringify(body))
            tryVerify(function () { return done }, 15000, method + " " + path + " unanswered")
            verify(request.status >= 200 && request.status < 300,
                   method + " " + path + ": " + request.status + " " + request.responseText)
            return JSON.parse(request.responseText)
        }

        function dataOf(answer) { return answer.data === undefined ? answer : answer.data }

        function recordSale(customer, quantity) {
            return dataOf(ask("POST", "transactions", {
                customerId: customer, transactionDate: "2026-12-01T10:00:00.000", totalAmount: quantity * 1.5,
                paymentMethod: "Cash", discount: 0, amountTendered: 50, changeAmount: 50 - quantity * 1.5,
                cartItems: [ { productId: productId, quantity: quantity, priceAtSale: 1.5 } ]
            }))
        }

        function child(root, name) {
            const found = findChild(root, name)
            verify(found, "no " + name)
            return found
        }

        function openScreen(file) {
            const screen = stack.push(screens + file)
            verify(screen, "cannot open " + file)
            tryCompare(stack, "busy", false)
            waitForRendering(screen)
            return screen
        }

        // "$1,234.50" for 1234.5.
        function dollars(amount) {
            const parts = amount.toFixed(2).split(".")
            let whole = parts[0]
            let grouped = ""
            while (whole.length > 3) {
                grouped = "," + whole.slice(-3) + grouped
                whole = whole.slice(0, -3)
            }
            return "$" + whole + grouped + "." + parts[1]
        }

        // The card of row `index`, brought into view.
        function cardAt(list, index) {
            list.positionViewAtIndex(index, ListView.Contain)
            let item = null
            tryVerify(function () { item = list.itemAtIndex(index); return item !== null })
            return item
        }

        function allSales() { return dataOf(ask("GET", "transactions")) }

        function test_1_historyPagesByScrolling() {
            const all = allSales()
            verify(all.length >= added, all.length)
            const history = openScreen("transactions/TransactionListScreen.qml")
            const list = child(history, "transactionList")
            tryCompare(list, "count", 50, 15000)
            tryCompare(Registry.salesProvider, "isLoading", false)
            compare(cardAt(list, 0).transactionId, all[0]._id)

            // Each scroll to the end brings the next page, until all are in.
            let pages = 1
            while (list.count < all.length) {
                const before = list.count
                list.positionViewAtEnd()
                tryVerify(function () { return list.count > before }, 15000, "no page after " + before + " sales")
                compare(list.count, Math.min(before + 50, all.length))
                ++pages
            }
            compare(pages, Math.ceil(all.length / 50))
            // A last page of exactly 50 leaves one more to ask for: it is
            // empty and ends the paging.
            list.positionViewAtEnd()
            tryCompare(Registry.salesProvider, "hasMore", false, 15000)
            compare(list.count, all.length)

            // The same sales in the same order as the whole listing, with the
            // customer's name from the loaded customers.
            for (const index of [0, 49, 50, 51, 149, 150, all.length - 1]) {
                const card = cardAt(list, index)
                compare(card.transactionId, all[index]._id, "row " + index)
                const customer = child(card, "customerText").text
                if (all[index].customerId === customerId)
                    compare(customer, "Customer: Paula Paging")
                else if (!all[index].customerId)
                    compare(customer, "Customer: Walk-in Customer")
            }

            // A sale recorded now is at the top after a refresh, which starts
            // again from the first page.
            const sale = recordSale(null, 2)
            mouseClick(child(history, "refreshButton"))
            tryVerify(function () { return list.count === 50 && !Registry.salesProvider.isLoading }, 15000)
            compare(cardAt(list, 0).transactionId, sale._id)
            stack.pop()
        }

        function test_2_analyticsFigures() {
            const all = allSales()
            let sum = 0
            for (const t of all)
                sum += Math.round(t.totalAmount * 100)
            const analytics = openScreen("analytics/AnalyticsDashboardScreen.qml")
            // The history's sales stay in view until the first page arrives.
            tryVerify(function () {
                return child(analytics, "bodyContent").visible && !Registry.salesProvider.isLoading
                        && !Registry.salesProvider.isLoadingSummary
            }, 15000)
            compare(child(child(analytics, "totalTransactionsCard"), "cardValue").text, String(all.length))
            compare(child(child(analytics, "totalSalesCard"), "cardValue").text, dollars(sum / 100))

            // Its list pages too, with the cards in the same order as today.
            const list = child(analytics, "salesList")
            tryCompare(list, "count", 50, 15000)
            compare(cardAt(list, 0).transactionId, all[0]._id)
            // The last card brought into view asks for the next page.
            cardAt(list, 49)
            tryCompare(list, "count", 100, 15000)
            compare(cardAt(list, 99).transactionId, all[99]._id)
            stack.pop()
        }
    }
}
