import QtQuick
import QtQuick.Controls
import QtTest
import Kelmora
import Kelmora.Test

// The app without a mouse: the Tab order of the forms, and a sale taken from
// the keyboard alone on the new-sale screen.
Item {
    id: window
    width: 1280
    height: 800

    ScriptedServer { id: server }

    property var shownTexts: []
    Connections {
        target: TransientMessages
        function onMessageShown(text, look) {
            window.shownTexts.push(text)
            Qt.callLater(TransientMessages.dismissCurrent)
        }
    }

    TestStackView {
        id: stack
        anchors.fill: parent
    }

    Component {
        id: gateComponent
        AuthGate {}
    }
    Component {
        id: productEditor
        AddProductScreen {}
    }
    Component {
        id: customerEditor
        AddCustomerScreen {}
    }

    TestCase {
        id: testCase
        name: "Keyboard"
        when: windowShown

        readonly property string salesUrl: "qrc:/Kelmora/ui/screens/sales/SalesScreen.qml"

        function init() {
            server.clear()
            TransientMessages.clear()
            window.shownTexts = []
            stack.clear()
        }

        function cleanup() {
            Navigator.closeAll()
            stack.clear()
            server.releaseAll()
            wait(50)
            TestApp.stop()
        }

        function child(item, name) {
            const found = findChild(item, name)
            verify(found, "no " + name)
            return found
        }

        // The name a stop of the Tab order goes by: the objectName of the
        // focused item or of the nearest ancestor that has one.
        function focusName() {
            let item = window.Window.activeFocusItem
            while (item && item.objectName.length === 0)
                item = item.parent
            // A list's stop is the list, whether its current row or the list
            // itself holds the focus.
            const lists = { productCard: "productList", cartEntry: "cartList" }
            return item ? (lists[item.objectName] || item.objectName) : "(none)"
        }

        // Tab from the current focus until it comes back round (at most
        // `limit` presses): the stops in order, starting with the first.
        function tabOrder(limit) {
            const first = window.Window.activeFocusItem
            const stops = [focusName()]
            for (let i = 0; i < limit; ++i) {
                keyClick(Qt.Key_Tab)
                if (window.Window.activeFocusItem === first)
                    return stops
                stops.push(focusName())
            }
            fail("the Tab order does not come back round: " + stops.join(", "))
        }

        function openSheet(component, properties) {
            const sheet = Navigator.openBottomSheet(component, properties)
            verify(sheet)
            tryCompare(sheet, "opened", true)
            return sheet
        }

        function test_loginTabOrderAndEnter() {
            TestApp.start(server.baseUrl + "/api/v1")
            Navigator.stack = stack
            const gate = stack.push(gateComponent)
            tryCompare(gate.screen, "objectName", "loginScreen")
            waitForRendering(gate.screen)
            const screen = gate.screen
            child(screen, "usernameField").input.forceActiveFocus()
            compare(tabOrder(10), ["usernameField", "passwordField", "loginButton"])

            // Enter in the user name moves on; Enter in the password submits.
            server.reply("POST", "/api/v1/auth/login", 401, { message: "Invalid credentials" })
            child(screen, "usernameField").input.forceActiveFocus()
            keyClick("a")
            keyClick(Qt.Key_Return)
            compare(focusName(), "passwordField")
            for (const c of "secret1")
                keyClick(c)
            keyClick(Qt.Key_Return)
            verify(server.waitForRequests(1))
            tryCompare(child(screen, "loginError"), "text", "Invalid credentials")
        }

        function test_productEditorTabOrder() {
            verify(TestApp.startLoggedIn(server.baseUrl + "/api/v1", "user-1", "org-1"))
            Navigator.stack = stack
            const sheet = openSheet(productEditor, {})
            const editor = child(sheet.contentItemHost, "addProductScreen")
            child(editor, "nameField").input.forceActiveFocus()
            // The multi-line fields pass Tab on instead of typing it.
            compare(tabOrder(20), ["nameField", "priceField", "stockField", "skuField", "categoryField",
                                   "descriptionField", "attributesField", "expiryDateField",
                                   "expiryDateButton", "saveButton", "closeButton"])
            compare(child(editor, "descriptionField").text, "")
            // Space on the calendar button opens the date picker; Escape
            // closes it, then the sheet.
            child(editor, "expiryDateButton").forceActiveFocus()
            keyClick(Qt.Key_Space)
            let picker = null
            tryVerify(function () {
                picker = findChild(stack.Overlay.overlay, "expiryDatePicker")
                return picker !== null && picker.opened
            })
            keyClick(Qt.Key_Escape)
            tryVerify(function () { return !picker.visible })
            compare(Navigator._sheets.length, 1)
            keyClick(Qt.Key_Escape)
            tryVerify(function () { return Navigator._sheets.length === 0 })
        }

        function test_customerEditorTabOrder() {
            verify(TestApp.startLoggedIn(server.baseUrl + "/api/v1", "user-1", "org-1"))
            Navigator.stack = stack
            const sheet = openSheet(customerEditor, {})
            const editor = child(sheet.contentItemHost, "addCustomerScreen")
            child(editor, "nameField").input.forceActiveFocus()
            compare(tabOrder(20), ["nameField", "emailField", "phoneField", "addressField", "saveButton",
                                   "closeButton"])
            keyClick(Qt.Key_Escape)
            tryVerify(function () { return Navigator._sheets.length === 0 })
        }

        function openSales(products) {
            verify(TestApp.startLoggedIn(server.baseUrl + "/api/v1", "user-1", "org-1"))
            Navigator.stack = stack
            server.reply("GET", "/api/v1/products", 200, { data: products })
            server.reply("GET", "/api/v1/customers", 200, { data: [] })
            const screen = stack.push(salesUrl)
            verify(server.waitForRequests(2))
            tryCompare(Registry.productProvider, "isLoading", false)
            tryCompare(Registry.customerProvider, "isLoading", false)
            waitForRendering(screen)
            return screen
        }

        function product(id, name, price, stock) {
            return { _id: id, organizationId: "org-1", name: name, price: price, stock: stock }
        }

        function test_salesTabOrder() {
            const screen = openSales([product("p1", "Pen", 10, 5), product("p2", "Ink", 2, 5)])
            child(screen, "searchField").input.forceActiveFocus()
            // The product list and the cart are one stop each, at their
            // current row (arrows move in them); the fields and buttons in
            // reading order.
            compare(tabOrder(30), ["searchField", "productList", "chooseCustomerButton",
                                   "discountField", "amountTenderedField", "clearCartButton",
                                   "processButton"])
            // With lines in the cart, the cart list is a stop too.
            child(screen, "productList").forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(screen.screenState.cartIsEmpty, false)
            child(screen, "searchField").input.forceActiveFocus()
            compare(tabOrder(30), ["searchField", "productList", "chooseCustomerButton",
                                   "cartList", "discountField", "amountTenderedField", "clearCartButton",
                                   "processButton"])
        }

        // Search with F2 or Ctrl+F, pick with the arrows and Enter, tender
        // with Enter, confirm with Enter; Escape cancels a confirmation.
        function test_saleFromTheKeyboard() {
            const screen = openSales([product("p1", "Pen", 10, 5), product("p2", "Ink", 2, 5)])
            server.setDefault("PUT", "/api/v1/products/p2/stock", 200, {})
            const search = child(screen, "searchField")
            const tendered = child(screen, "amountTenderedField")
            screen.forceActiveFocus()
            keyClick(Qt.Key_F2)
            verify(search.input.activeFocus)
            tendered.input.forceActiveFocus()
            keySequence("Ctrl+F")
            verify(search.input.activeFocus)

            // Into the list, down to "Ink", add it twice.
            keyClick(Qt.Key_Tab)
            compare(focusName(), "productList")
            keyClick(Qt.Key_Down)
            keyClick(Qt.Key_Return)
            keyClick(Qt.Key_Space)
            const cart = child(screen, "cartList")
            tryCompare(cart, "count", 1)
            tryCompare(screen.screenState, "subtotalText", "$4.00")

            // Enter in the amount tendered asks; Escape cancels.
            tendered.input.forceActiveFocus()
            keyClick("5")
            keyClick(Qt.Key_Return)
            tryCompare(screen.screenState, "confirmationPending", true)
            let dialog = findChild(stack.Overlay.overlay, "confirmSaleDialog")
            tryCompare(dialog, "opened", true)
            keyClick(Qt.Key_Escape)
            tryCompare(screen.screenState, "confirmationPending", false)
            compare(server.requests().filter(function (r) { return r.method === "POST" }).length, 0)

            // Again; Enter confirms.
            server.reply("POST", "/api/v1/transactions", 201,
                         { data: { _id: "t-1", organizationId: "org-1", userId: "user-1", customerId: null,
                                   transactionDate: "2026-01-05T10:00:00.000", totalAmount: 4,
                                   paymentMethod: "Cash", items: [] } })
            server.setDefault("GET", "/api/v1/transactions/t-1", 200,
                              { data: { _id: "t-1", organizationId: "org-1", userId: "user-1",
                                        transactionDate: "2026-01-05T10:00:00.000", totalAmount: 4,
                                        paymentMethod: "Cash", items: [] } })
            tendered.input.forceActiveFocus()
            keyClick(Qt.Key_Return)
            tryCompare(screen.screenState, "confirmationPending", true)
            tryVerify(function () {
                dialog = findChild(stack.Overlay.overlay, "confirmSaleDialog")
                return dialog !== null && dialog.opened === true
            })
            keyClick(Qt.Key_Return)
            tryVerify(function () {
                return server.requests().some(function (r) { return r.method === "POST" })
            })
            tryVerify(function () { return window.shownTexts.indexOf("Sale completed successfully!") >= 0 })
        }

        // Ctrl+Delete asks before clearing the cart: Escape keeps it, Enter
        // clears it.
        function test_clearCartFromTheKeyboard() {
            const screen = openSales([product("p1", "Pen", 10, 5)])
            child(screen, "productList").forceActiveFocus()
            keyClick(Qt.Key_Return)
            compare(child(screen, "cartList").count, 1)
            keySequence("Ctrl+Del")
            let dialog = null
            tryVerify(function () {
                dialog = findChild(stack.Overlay.overlay, "clearCartDialog")
                return dialog !== null && dialog.opened
            })
            keyClick(Qt.Key_Escape)
            tryVerify(function () { return findChild(stack.Overlay.overlay, "clearCartDialog") === null })
            compare(child(screen, "cartList").count, 1)
            child(screen, "productList").forceActiveFocus()
            keySequence("Ctrl+Del")
            tryVerify(function () {
                dialog = findChild(stack.Overlay.overlay, "clearCartDialog")
                return dialog !== null && dialog.opened
            })
            keyClick(Qt.Key_Return)
            tryVerify(function () { return screen.screenState.cartIsEmpty })
            compare(window.shownTexts, ["Cart cleared!"])
        }
    }
}
