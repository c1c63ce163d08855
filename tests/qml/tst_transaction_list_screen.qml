import QtQuick
import QtQuick.Controls
import QtTest
import Kelmora
import Kelmora.Test

// The sales history through its real QML, the app's real sales and customer
// state objects and HTTP to the scripted server.
Item {
    id: root
    width: 800
    height: 900

    ScriptedServer { id: server }

    TestStackView {
        id: stack
        anchors.fill: parent
    }

    TransientMessageBar {}

    // The texts of the transient messages, in the order they came on screen.
    property var shownMessages: []
    Connections {
        target: TransientMessages
        function onCurrentChanged() {
            const last = root.shownMessages[root.shownMessages.length - 1]
            if (TransientMessages.showing && TransientMessages.text.length > 0 && TransientMessages.text !== last)
                root.shownMessages = root.shownMessages.concat([TransientMessages.text])
        }
    }

    TestCase {
        id: test
        name: "TransactionListScreen"
        when: windowShown

        readonly property string screenUrl: "qrc:/Kelmora/ui/screens/transactions/TransactionListScreen.qml"
        property var screen: null

        function init() {
            server.clear()
            TransientMessages.clear()
            root.shownMessages = []
            verify(TestApp.startLoggedIn(server.baseUrl + "/api/v1", "user-1", "org-1"))
            Navigator.stack = stack
        }

        function cleanup() {
            stack.clear()
            screen = null
            server.releaseAll()
            wait(50)
            TestApp.stop()
        }

        function requestsOf(method, path) {
            return server.requests().filter(function (r) {
                return r.method === method && (path === undefined || r.path === path)
            })
        }

        function sale(id, changes) {
            const s = { _id: id, organizationId: "org-1", userId: "user-1",
                        transactionDate: "2025-03-04T23:30:00Z", totalAmount: 1234.5,
                        paymentMethod: "Cash", items: [] }
            for (const key in changes || {})
                s[key] = changes[key]
            return s
        }

        function open(sales, customers, customerOptions) {
            server.reply("GET", "/api/v1/transactions", 200, { data: sales })
            server.reply("GET", "/api/v1/customers", 200, { data: customers || [] }, customerOptions)
            screen = stack.push(screenUrl)
            verify(screen)
            tryVerify(function () { return server.requestCount >= 2 })
            tryVerify(function () { return !Registry.salesProvider.isLoading })
            return screen
        }

        function shown(name) {
            const item = findChild(screen, name)
            verify(item !== null, name)
            return item.visible
        }

        function card(row) {
            screen.listView.positionViewAtIndex(row, ListView.Beginning)
            let found = null
            tryVerify(function () {
                found = findChild(screen.listView, "transactionCard_" + row)
                return found !== null
            })
            return found
        }

        function text(item, name) {
            const child = findChild(item, name)
            verify(child !== null, name)
            return child.text
        }

        // Both loads start together after the first frame; each card carries
        // every line, the discount line only above zero.
        function test_cards() {
            const id24 = "65f1a2b3c4d5e6f7a8b9c0d1"
            open([ sale(id24, { customerId: "c1", discount: 0 }),
                   sale("abc", { customerId: "gone", discount: 5, paymentMethod: "Card",
                                 transactionDate: "2025-12-31T08:00:00" }),
                   { organizationId: "org-1", userId: "user-1", transactionDate: "2025-01-02T10:00:00",
                     totalAmount: 0, paymentMethod: "Cash" } ],
                 [ { _id: "c1", organizationId: "org-1", name: "Ann Lee" } ])
            compare(requestsOf("GET", "/api/v1/transactions").length, 1)
            compare(requestsOf("GET", "/api/v1/customers").length, 1)
            compare(text(screen, "appBarTitle"), "Sales History")
            verify(shown("transactionList"))
            compare(screen.listView.count, 3)

            const first = card(0)
            compare(text(first, "idText"), "Transaction ID: 65f1a2b3...")
            // The date as held: a UTC time stays on its UTC day.
            compare(text(first, "dateText"), "Sale on 2025-03-04")
            compare(text(first, "amountText"), "$1,234.50")
            verify(Qt.colorEqual(findChild(first, "amountText").color, Theme.primary))
            tryCompare(findChild(first, "customerText"), "text", "Customer: Ann Lee")
            compare(text(first, "paymentText"), "Payment Method: Cash")
            compare(findChild(first, "discountText").visible, false)
            compare(text(first, "detailsHint"), "Tap for details")

            const second = card(1)
            compare(text(second, "idText"), "Transaction ID: abc")
            compare(text(second, "dateText"), "Sale on 2025-12-31")
            compare(text(second, "customerText"), "Customer: Walk-in Customer")
            compare(text(second, "paymentText"), "Payment Method: Card")
            verify(findChild(second, "discountText").visible)
            compare(text(second, "discountText"), "Discount: $5.00")

            const third = card(2)
            compare(text(third, "idText"), "Transaction ID: N/A")
            compare(text(third, "customerText"), "Customer: Walk-in Customer")
            compare(text(third, "amountText"), "$0.00")
        }

        // The sales arrive first: the customer reads "Walk-in Customer" until
        // the customers' answer is let through, then the name.
        function test_customerNameArrivesLater() {
            open([ sale("t-0000001", { customerId: "c1" }) ],
                 [ { _id: "c0", organizationId: "org-1", name: "Other" },
                   { _id: "c1", organizationId: "org-1", name: "Bo Perera" } ],
                 { hold: true })
            verify(shown("transactionList"))
            const c = card(0)
            compare(text(c, "customerText"), "Customer: Walk-in Customer")
            verify(Registry.customerProvider.isLoading)
            verify(server.release())
            tryCompare(findChild(c, "customerText"), "text", "Customer: Bo Perera")
        }

        function test_emptyList() {
            open([])
            verify(shown("listEmpty"))
            verify(!shown("transactionList"))
            compare(text(screen, "listEmptyText"), "No sales recorded yet.")
        }

        // Refresh reloads sales only; a failed refresh replaces the list by
        // the error view, and "Retry" brings it back.
        function test_failedRefreshAndRetry() {
            open([ sale("t-1000000001") ])
            verify(shown("transactionList"))

            server.reply("GET", "/api/v1/transactions", 500, { message: "Database down" }, { hold: true })
            mouseClick(findChild(screen, "refreshButton"))
            tryVerify(function () { return shown("listLoading") })
            verify(!shown("transactionList"))
            tryVerify(function () { return server.heldCount === 1 })
            verify(server.release())
            tryVerify(function () { return shown("listError") })
            verify(!shown("transactionList"))
            compare(text(screen, "listErrorText"),
                    "Error: Failed to fetch transactions: Exception: Database down")
            compare(requestsOf("GET", "/api/v1/transactions").length, 2)
            compare(requestsOf("GET", "/api/v1/customers").length, 1)

            server.reply("GET", "/api/v1/transactions", 200, { data: [ sale("t-1000000001"), sale("t-2000000002") ] })
            mouseClick(findChild(screen, "retryButton"))
            tryVerify(function () { return shown("transactionList") })
            compare(screen.listView.count, 2)
            compare(requestsOf("GET", "/api/v1/customers").length, 1)
        }

        // A tap opens that sale's invoice; coming back shows the same list
        // and sends nothing.
        function test_tapOpensInvoiceAndBackReloadsNothing() {
            const s = sale("t-3000000003", { totalAmount: 7 })
            open([ sale("t-1000000001"), s ])
            server.reply("GET", "/api/v1/transactions/t-3000000003", 200, { data: s })
            mouseClick(card(1))
            tryVerify(function () { return stack.depth === 2 && stack.currentItem.objectName === "invoicePage" })
            compare(stack.currentItem.transactionId, "t-3000000003")
            tryVerify(function () { return requestsOf("GET", "/api/v1/transactions/t-3000000003").length === 1 })
            tryVerify(function () { return !stack.currentItem.invoiceState.isLoading })
            const before = server.requestCount

            findChild(stack.currentItem, "appBarLeading").clicked()
            tryVerify(function () { return stack.depth === 1 && !stack.busy })
            wait(300)
            compare(server.requestCount, before)
            verify(shown("transactionList"))
            compare(screen.listView.count, 2)
        }

        function test_tapWithoutIdStays() {
            open([ { organizationId: "org-1", userId: "user-1", transactionDate: "2025-01-02T10:00:00",
                     totalAmount: 3, paymentMethod: "Cash" } ])
            mouseClick(card(0))
            tryCompare(root, "shownMessages", [ "Transaction ID is missing. Cannot view details." ])
            compare(TransientMessages.coloured, false)
            compare(stack.depth, 1)
            wait(100)
            compare(server.requestCount, 2)
        }
    }
}
