import QtQuick
import QtQuick.Controls
import QtTest
import Kelmora
import Kelmora.Test

// A whole shift at the till: the app's real screens and state objects against
// the real kelmora-server, seeded with the demo shop. The steps run in order
// (the runner sorts them by name) and each builds on the one before. The last
// two close the app and start it again, through its own start-up, over the
// session it kept (in the credential store when the test runs inside
// tests/support/with-keyring, in memory otherwise).
Item {
    id: window
    width: 1280
    height: 800

    RealServer { id: backEnd }

    // Every message is ended at once so the next one follows without
    // waiting out its time.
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

    // The first screen a restarted app's gate shows, taken as soon as it is
    // there: as its window is made, or when the gate's loader has it.
    Connections {
        target: TestApp
        function onAppShown(ok) {
            const gate = ok && Navigator.stack ? Navigator.stack.get(0) : null
            if (!gate)
                return
            const record = function () {
                if (testCase.firstScreen === "" && gate.screen)
                    testCase.firstScreen = gate.screen.objectName
            }
            record()
            gate.screenChanged.connect(record)
        }
    }

    TestCase {
        id: testCase
        name: "Shift"
        when: windowShown

        readonly property string screens: "qrc:/Kelmora/ui/screens/"
        readonly property string productName: "Shift Test Lantern"
        readonly property string customerName: "Nadia Shift"

        // The test's own session with the back end, to ask it directly.
        property string token: ""
        property string customerId: ""
        property real saleTotal: 0
        property string saleId: ""
        property string firstScreen: ""

        function initTestCase() {
            if (!backEnd.available)
                skip("this build has no kelmora-server")
            verify(backEnd.start(), backEnd.errorText)
            TestApp.start(backEnd.baseUrl + "/api/v1")
            Navigator.stack = stack
            console.log("The session is kept " + (TestApp.usesKeychain ? "in the credential store" : "in memory"))
            const answer = ask("POST", "auth/login", { username: "demo", password: backEnd.password })
            token = (answer.data || answer).token
            verify(token.length > 0)
        }

        function cleanupTestCase() {
            stack.clear()
            TestApp.stop()
            waitForRendering(window)
            wait(50)
            backEnd.stop()
        }

        // ---- helpers ---------------------------------------------------------

        // One request to the back end with the test's own token; the parsed
        // answer.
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

        function gate() { return stack.get(0) }

        function child(root, name) {
            const found = findChild(root, name)
            verify(found, "no " + name)
            return found
        }

        function typeInto(field, text) {
            field.input.forceActiveFocus()
            field.input.selectAll()
            keyClick(Qt.Key_Delete)
            for (let i = 0; i < text.length; ++i)
                keyClick(text[i])
            // On the new-sale screen keys typed this quickly are held back a
            // moment (they might be a barcode scan) before the field gets them.
            tryCompare(field, "text", text)
        }

        function openScreen(file) {
            const screen = stack.push(screens + file)
            verify(screen, "cannot open " + file)
            tryCompare(stack, "busy", false)
            waitForRendering(screen)
            return screen
        }

        function backToHome() {
            stack.pop(null)
            tryCompare(stack, "depth", 1)
            tryCompare(stack, "busy", false)
            tryCompare(gate().screen, "objectName", "homeScreen")
        }

        // "$1,234.50" for 1234.5.
        function dollars(amount) {
            const parts = amount.toFixed(2).split(".")
            return "$" + parts[0].replace(/\B(?=(\d{3})+(?!\d))/g, ",") + "." + parts[1]
        }

        function serverProduct() {
            const found = dataOf(ask("GET", "products?page=1&limit=20&search=" + encodeURIComponent(productName)))
            compare(found.length, 1)
            return found[0]
        }

        // Waits for the home screen's figures to be loaded and to show
        // `transactions` sales today and `customers` customers (before its
        // first fetch the screen shows zeros).
        function waitForFigures(home, transactions, customers) {
            tryVerify(function () {
                const state = home.screenState
                return state.body === HomeScreenState.Content && !state.dashboard.isLoading
                        && state.statCards[1].value === String(transactions)
                        && state.statCards[2].value === String(customers)
            }, 15000, "the home screen does not show " + transactions + " sales and " + customers + " customers")
        }

        // Closes the app and starts it again through its own start-up, over
        // the preferences the earlier run kept; the new run's gate.
        function restartApp() {
            stack.clear()
            TestApp.stop()
            firstScreen = ""
            verify(TestApp.restart(backEnd.baseUrl + "/api/v1"))
            tryVerify(function () { return TestApp.appWindow !== null }, 15000, "the app did not start")
            const appGate = Navigator.stack.get(0)
            verify(appGate && appGate.objectName === "authGate")
            return appGate
        }

        // The rows of the invoice's table in `pdfText` as "name | qty | price | total".
        function pdfRows(pdfText) {
            const rows = []
            const row = /^\s*(\S.*?)\s{2,}(\d+)\s{2,}(-?\$[\d,]+\.\d\d)\s{2,}(-?\$[\d,]+\.\d\d)\s*$/
            for (const line of pdfText.split("\n")) {
                const match = row.exec(line)
                if (match)
                    rows.push(match.slice(1).join(" | "))
            }
            return rows
        }

        // ---- the shift ---------------------------------------------------------

        function test_01_login() {
            const entry = stack.push(gateComponent)
            tryCompare(entry.screen, "objectName", "loginScreen")
            waitForRendering(entry.screen)
            typeInto(child(entry.screen, "usernameField"), "demo")
            typeInto(child(entry.screen, "passwordField"), backEnd.password)
            mouseClick(child(entry.screen, "loginButton"))
            tryVerify(function () { return gate().screen && gate().screen.objectName === "homeScreen" }, 15000)
            verify(Registry.authProvider.isAuth)
        }

        // The day's figures on the home screen are the back end's.
        function test_02_homeFigures() {
            const home = gate().screen
            const transactions = dataOf(ask("GET", "transactions/count?date=today")).count
            const customers = dataOf(ask("GET", "customers/count")).count
            compare(transactions, 3)   // the demo shop's sales of the day
            compare(customers, 12)
            waitForFigures(home, transactions, customers)
            const cards = home.screenState.statCards
            compare(cards[1].title, "Transactions")
            compare(cards[2].title, "Total Customers")
            verify(home.screenState.dashboard.todaysSales > 0)
        }

        // A new product through the catalogue's editor sheet, then found by
        // searching for it.
        function test_03_addAndFindProduct() {
            const screen = openScreen("products/ProductListScreen.qml")
            tryCompare(Registry.productProvider, "isLoading", false, 15000)
            mouseClick(child(screen, "addProductButton"))
            tryVerify(function () { return screen.editorSheet !== null && screen.editorSheet.opened })
            const form = child(screen.editorSheet.contentItemHost, "addProductScreen")
            typeInto(child(form, "nameField"), productName)
            typeInto(child(form, "priceField"), "12.50")
            typeInto(child(form, "stockField"), "10")
            typeInto(child(form, "skuField"), "SHF-001")
            typeInto(child(form, "categoryField"), "Household")
            form.contentY = Math.max(0, form.contentHeight - form.height) // the button into view
            waitForRendering(form)
            mouseClick(child(form, "saveButton"))
            tryVerify(function () { return screen.editorSheet === null }, 15000)

            const stored = serverProduct()
            compare(stored.price, 12.5)
            compare(stored.stock, 10)

            const search = child(screen, "searchField")
            mouseClick(search.input)
            for (const c of "lantern")
                keyClick(c)
            tryVerify(function () {
                return Registry.productProvider.searchQuery === "lantern"
                        && !Registry.productProvider.isLoading
                        && Registry.productProvider.products.count === 1
            }, 15000)
            // The view lays out a new listing at its next polish; until then
            // row 0 may still be a card of the listing before the search.
            const list = child(screen, "productList")
            list.positionViewAtIndex(0, ListView.Beginning)
            tryVerify(function () {
                const card = list.itemAtIndex(0)
                return card !== null && child(card, "nameText").text === productName
            }, 15000, "the list does not show the searched product")
            compare(child(list.itemAtIndex(0), "stockText").text, "Stock: 10")
            backToHome()
        }

        // A new customer through the customer screen's editor sheet.
        function test_04_addCustomer() {
            const screen = openScreen("customers/CustomerListScreen.qml")
            tryCompare(Registry.customerProvider, "isLoading", false, 15000)
            mouseClick(child(screen, "addCustomerButton"))
            tryVerify(function () { return screen.editorSheet !== null && screen.editorSheet.opened })
            const form = child(screen.editorSheet.contentItemHost, "addCustomerScreen")
            typeInto(child(form, "nameField"), customerName)
            typeInto(child(form, "emailField"), "nadia@example.com")
            typeInto(child(form, "phoneField"), "+1 555 0199")
            form.contentY = Math.max(0, form.contentHeight - form.height)
            waitForRendering(form)
            mouseClick(child(form, "saveButton"))
            tryVerify(function () { return screen.editorSheet === null }, 15000)

            const stored = dataOf(ask("GET", "customers")).filter(function (c) { return c.name === customerName })
            compare(stored.length, 1)
            customerId = stored[0]._id
            compare(dataOf(ask("GET", "customers/count")).count, 13)
            tryCompare(Registry.customerProvider, "isLoading", false, 15000)
            compare(Registry.customerProvider.customers.count, 13)
            backToHome()
        }

        // Three lines (two of the new product), a discount, the new customer:
        // recorded, then shown on the invoice page. Every product is found by
        // a search before it is added, so the catalogue ends up holding only
        // the last one; the invoice still names every line.
        function test_05_saleAndInvoice() {
            const screen = openScreen("sales/SalesScreen.qml")
            tryCompare(Registry.productProvider, "isLoading", false, 15000)
            tryCompare(Registry.customerProvider, "isLoading", false, 15000)
            const lines = [[productName, 2], ["Croissant", 1], ["Dish Soap", 3]]
            for (const line of lines) {
                const search = child(screen, "searchField")
                search.input.forceActiveFocus()
                search.input.selectAll()
                keyClick(Qt.Key_Delete)
                for (const c of line[0])
                    keyClick(c)
                const list = child(screen, "productList")
                tryVerify(function () {
                    if (Registry.productProvider.isLoading || Registry.productProvider.searchQuery !== line[0])
                        return false
                    const card = list.itemAtIndex(0)
                    return card !== null && findChild(card, "productName").text === line[0]
                }, 15000, "no card for " + line[0])
                for (let i = 0; i < line[1]; ++i)
                    mouseClick(child(list.itemAtIndex(0), "addButton"))
            }
            compare(child(screen, "cartList").count, 3)

            // The new customer, by its row in the loaded list.
            const nameRole = Qt.DisplayRole
            let row = -1
            const customers = Registry.customerProvider.customers
            for (let i = 0; i < customers.count; ++i) {
                if (customers.data(customers.index(i, 0), nameRole) === customerName)
                    row = i
            }
            verify(row >= 0, "the new customer is not in the sale's list")
            screen.screenState._selectCustomer(row)
            compare(child(screen, "customerTitle").text, customerName)

            typeInto(child(screen, "discountField"), "2")
            const subtotal = Number(child(screen, "subtotalText").text.replace(/[$,]/g, ""))
            verify(subtotal > 25)
            saleTotal = Math.round((subtotal - 2) * 100) / 100
            compare(child(screen, "totalDueText").text, dollars(saleTotal))
            typeInto(child(screen, "amountTenderedField"), "200")

            mouseClick(child(screen, "processButton"))
            let dialog = null
            tryVerify(function () {
                dialog = findChild(stack.Overlay.overlay, "confirmSaleDialog")
                return dialog !== null && dialog.opened
            })
            compare(child(dialog, "confirmCustomer").text, "Customer: " + customerName)
            mouseClick(child(dialog, "confirmButton"))

            tryVerify(function () { return stack.currentItem.objectName === "invoicePage" }, 15000)
            const invoice = stack.currentItem
            saleId = invoice.transactionId
            verify(saleId.length > 0)
            tryVerify(function () { return findChild(invoice, "invoiceView") && findChild(invoice, "invoiceView").visible },
                      15000)
            compare(child(invoice, "customerName").text.indexOf(customerName) >= 0, true)
            const rows = child(invoice, "lineRows")
            compare(rows.count, 3)
            const totals = []
            for (let i = 0; i < rows.count; ++i)
                totals.push(child(rows.itemAt(i), "lineTotal").text)
            compare(totals.sort(), [dollars(12.81), dollars(17.43), dollars(25)].sort())
            const names = []
            for (let i = 0; i < rows.count; ++i)
                names.push(child(rows.itemAt(i), "lineDescription").text)
            compare(names, ["2 x " + productName, "1 x Croissant", "3 x Dish Soap"])

            // The back end holds the sale as recorded.
            const stored = dataOf(ask("GET", "transactions/" + saleId))
            compare(stored.customerId, customerId)
            compare(stored.totalAmount, saleTotal)
            compare(stored.items.length, 3)

            // The print action's document, saved as the print/share sheet
            // saves it, read back as text.
            verify(PdfText.available, "pdftotext (poppler-utils) is not installed")
            // The confirmation's modal shade takes taps until it has faded.
            tryVerify(function () { return !dialog || !dialog.visible }, 15000)
            mouseClick(child(invoice, "printButton"))
            tryCompare(PrintShare, "active", true, 15000)
            const sheet = child(invoice, "printShareSheet")
            tryCompare(sheet, "opened", true, 15000)
            const file = PdfText.temporaryFile("invoice.pdf")
            verify(PrintShare.saveTo(file), "the PDF was not saved")
            sheet.close()
            tryCompare(PrintShare, "active", false, 15000)
            const pdf = PdfText.layoutText(file)
            verify(pdf.indexOf("Transaction ID: " + saleId) >= 0, pdf)
            verify(pdf.indexOf(customerName) >= 0, pdf)
            verify(pdf.indexOf("Total Due: " + dollars(saleTotal)) >= 0, pdf)
            verify(pdf.indexOf("Discount: -" + dollars(2)) >= 0, pdf)
            // Every line named, as on the page.
            compare(pdfRows(pdf).sort(), ["Croissant | 1 | $17.43 | $17.43",
                                          "Dish Soap | 3 | $4.27 | $12.81",
                                          productName + " | 2 | $12.50 | $25.00"])
            verify(pdf.indexOf("Unknown Product") < 0, pdf)
            backToHome()
        }

        // The history lists the sale with the customer's name; the analytics
        // total is the back end's total of every sale, this one included.
        function test_06_historyAndAnalytics() {
            const history = openScreen("transactions/TransactionListScreen.qml")
            tryCompare(Registry.salesProvider, "isLoading", false, 15000)
            const list = child(history, "transactionList")
            let card = null
            tryVerify(function () {
                for (let i = 0; i < list.count; ++i) {
                    list.positionViewAtIndex(i, ListView.Contain)
                    const item = list.itemAtIndex(i)
                    if (item && item.transactionId === saleId) {
                        card = item
                        return true
                    }
                }
                return false
            }, 15000, "the sale is not in the history")
            verify(child(card, "customerText").text.indexOf(customerName) >= 0, child(card, "customerText").text)
            compare(card.totalAmount, saleTotal)
            verify(child(card, "amountText").text.replace(/,/g, "").indexOf(saleTotal.toFixed(2)) >= 0,
                   child(card, "amountText").text)
            stack.pop()

            const all = dataOf(ask("GET", "transactions"))
            let sum = 0
            for (const t of all)
                sum += t.totalAmount
            verify(all.some(function (t) { return t._id === saleId }))
            const analytics = openScreen("analytics/AnalyticsDashboardScreen.qml")
            tryVerify(function () { return child(analytics, "bodyContent").visible }, 15000)
            compare(analytics.dashboardState.totalTransactionsText, String(all.length))
            const value = child(child(analytics, "totalSalesCard"), "cardValue").text
            verify(value.replace(/,/g, "").indexOf(sum.toFixed(2)) >= 0, value + " is not " + sum.toFixed(2))
            backToHome()
        }

        // The catalogue shows the new product's stock lowered by the two sold.
        function test_07_lowerStock() {
            compare(serverProduct().stock, 8)
            const screen = openScreen("products/ProductListScreen.qml")
            const search = child(screen, "searchField")
            mouseClick(search.input)
            for (const c of "lantern")
                keyClick(c)
            tryVerify(function () {
                return Registry.productProvider.searchQuery === "lantern"
                        && !Registry.productProvider.isLoading
                        && Registry.productProvider.products.count === 1
            }, 15000)
            const list = child(screen, "productList")
            tryVerify(function () {
                const card = list.itemAtIndex(0)
                return card !== null && child(card, "nameText").text === productName
            }, 15000, "the list does not show the searched product")
            compare(child(list.itemAtIndex(0), "stockText").text, "Stock: 8")
            backToHome()
        }

        // The new product deleted in the catalogue: the sale's invoice,
        // opened from the history, still names it on the page and in the PDF.
        function test_07a_deletedProductStillNamed() {
            const screen = openScreen("products/ProductListScreen.qml")
            const search = child(screen, "searchField")
            mouseClick(search.input)
            for (const c of "lantern")
                keyClick(c)
            const list = child(screen, "productList")
            tryVerify(function () {
                const card = Registry.productProvider.searchQuery === "lantern" && !Registry.productProvider.isLoading
                        ? list.itemAtIndex(0) : null
                return card !== null && child(card, "nameText").text === productName
            }, 15000, "the list does not show the searched product")
            mouseClick(child(list.itemAtIndex(0), "deleteButton"))
            let dialog = null
            tryVerify(function () {
                dialog = findChild(stack.Overlay.overlay, "deleteDialog")
                return dialog !== null && dialog.opened
            })
            mouseClick(child(dialog, "confirmDeleteButton"))
            tryVerify(function () {
                return !Registry.productProvider.isLoading && Registry.productProvider.products.count === 0
            }, 15000, "the product was not deleted")
            compare(dataOf(ask("GET", "products?page=1&limit=20&search=" + encodeURIComponent(productName))).length, 0)
            backToHome()

            const history = openScreen("transactions/TransactionListScreen.qml")
            tryCompare(Registry.salesProvider, "isLoading", false, 15000)
            const sales = child(history, "transactionList")
            let card = null
            tryVerify(function () {
                for (let i = 0; i < sales.count; ++i) {
                    sales.positionViewAtIndex(i, ListView.Contain)
                    const item = sales.itemAtIndex(i)
                    if (item && item.transactionId === saleId) {
                        card = item
                        return true
                    }
                }
                return false
            }, 15000, "the sale is not in the history")
            mouseClick(card)
            tryVerify(function () { return stack.currentItem.objectName === "invoicePage" }, 15000)
            const invoice = stack.currentItem
            tryVerify(function () { return findChild(invoice, "invoiceView") && findChild(invoice, "invoiceView").visible },
                      15000)
            const rows = child(invoice, "lineRows")
            compare(rows.count, 3)
            compare(child(rows.itemAt(0), "lineDescription").text, "2 x " + productName)

            mouseClick(child(invoice, "printButton"))
            tryCompare(PrintShare, "active", true, 15000)
            const sheet = child(invoice, "printShareSheet")
            tryCompare(sheet, "opened", true, 15000)
            const file = PdfText.temporaryFile("invoice-after-delete.pdf")
            verify(PrintShare.saveTo(file), "the PDF was not saved")
            sheet.close()
            tryCompare(PrintShare, "active", false, 15000)
            const pdf = PdfText.layoutText(file)
            verify(pdfRows(pdf).indexOf(productName + " | 2 | $12.50 | $25.00") >= 0, pdf)
            verify(pdf.indexOf("Unknown Product") < 0, pdf)
            backToHome()
        }

        function test_08_logout() {
            const home = gate().screen
            mouseClick(child(home, "logoutButton"))
            const dialog = child(home, "homeLogoutDialog")
            tryCompare(dialog, "opened", true)
            mouseClick(child(dialog.footer, "dialogConfirm"))
            tryVerify(function () { return gate().screen.objectName === "loginScreen" }, 15000)
            verify(!Registry.authProvider.isAuth)
            tryVerify(function () { return !TestApp.hasStoredSession() }, 15000)
        }

        // Logged in again, the app is closed and started anew: the stored
        // session opens the home screen without the login screen, and the
        // back end accepts its token (the day's figures load, this shift's
        // sale and customer included).
        function test_09_restartWithStoredSession() {
            const entry = gate()
            typeInto(child(entry.screen, "usernameField"), "demo")
            typeInto(child(entry.screen, "passwordField"), backEnd.password)
            mouseClick(child(entry.screen, "loginButton"))
            tryVerify(function () { return gate().screen && gate().screen.objectName === "homeScreen" }, 15000)
            tryVerify(function () { return TestApp.hasStoredSession() }, 15000)

            const appGate = restartApp()
            tryVerify(function () { return firstScreen !== "" }, 15000)
            compare(firstScreen, "homeScreen")
            const home = appGate.screen
            const transactions = dataOf(ask("GET", "transactions/count?date=today")).count
            compare(transactions, 4)
            waitForFigures(home, transactions, 13)
            verify(Registry.authProvider.isAuth)
            compare(appGate.screen, home)
        }

        // The back end starts over on a new database and knows no session of
        // the old one. The app opens on the home screen (the stored session
        // looks valid), its first request is refused, and it returns to the
        // login screen with the stored session gone.
        function test_10_refusedToken() {
            verify(TestApp.hasStoredSession())
            TestApp.stop()
            verify(backEnd.start(), backEnd.errorText)
            token = ""
            const appGate = restartApp()
            tryVerify(function () { return firstScreen !== "" }, 15000)
            compare(firstScreen, "homeScreen")
            tryVerify(function () { return appGate.screen && appGate.screen.objectName === "loginScreen" }, 15000,
                      "the refused token did not end the session")
            verify(!Registry.authProvider.isAuth)
            tryVerify(function () { return !TestApp.hasStoredSession() }, 15000)
        }
    }
}
