import QtQuick
import QtQuick.Controls
import QtTest
import Kelmora
import Kelmora.Test

// The system's print dialog, opened from the invoice's print/share sheet,
// runs beside the app: the app goes on while it is open. A session that ends
// meanwhile (a 401) takes the app to the login screen; answering the dialog
// afterwards, or closing the page under it, touches nothing that is gone.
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
        name: "PrintDialog"
        when: windowShown

        function init() {
            server.clear()
            TransientMessages.clear()
            stack.clear()
        }

        function cleanup() {
            ModalWidgets.rejectActive()
            PrintShare.finish()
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

        function sale() {
            return { _id: "t-1", organizationId: "org-1", userId: "user-1",
                     transactionDate: "2025-03-04T09:05:59Z", totalAmount: 5, paymentMethod: "Cash",
                     amountTendered: 5, changeAmount: 0,
                     items: [{ _id: "i-1", organizationId: "org-1", transactionId: "t-1", productId: "p-1",
                               quantity: 2, priceAtSale: 2.5 }] }
        }

        // The invoice page over the home screen, its sheet open.
        function openSheet() {
            verify(TestApp.startLoggedIn(server.baseUrl + "/api/v1", "user-1", "org-1"))
            Navigator.stack = stack
            const gate = stack.push(gateComponent)
            tryCompare(gate.screen, "objectName", "homeScreen")
            server.reply("GET", "/api/v1/transactions/t-1", 200, { data: sale() })
            const page = Navigator.push("qrc:/Kelmora/ui/screens/invoice/InvoicePage.qml", { transactionId: "t-1" })
            tryCompare(page.invoiceState, "isLoading", false)
            waitForRendering(page)
            mouseClick(child(page, "printButton"))
            const sheet = child(page, "printShareSheet")
            tryCompare(sheet, "opened", true)
            verify(PrintShare.canPrint, "no printing in this test run")
            return { gate: gate, page: page, sheet: sheet }
        }

        function openPrintDialog(sheet) {
            const action = child(sheet.contentItem, "printAction")
            verify(action.enabled)
            mouseClick(action)
            // The click has returned: the dialog is open and nothing waits for it.
            tryCompare(PrintShare, "choosingPrinter", true)
            compare(ModalWidgets.activeClassName, "QPrintDialog")
            verify(!action.enabled)
        }

        function test_sessionEndsWhileThePrintDialogIsOpen() {
            const app = openSheet()
            // A request of the session is still out when the dialog opens.
            server.reply("GET", "/api/v1/products", 401, { message: "Token expired" }, { hold: true })
            Registry.productProvider.startNewListing("", undefined)
            tryVerify(function () {
                return server.requests().some(function (r) { return r.path === "/api/v1/products" })
            }, 5000, "the product request did not arrive")
            openPrintDialog(app.sheet)

            // Its 401 arrives while the dialog is open: the session ends and
            // the gate shows the login screen, the dialog still up.
            server.releaseAll()
            tryVerify(function () { return app.gate.screen && app.gate.screen.objectName === "loginScreen" },
                      5000, "the login screen is not shown")
            compare(Registry.authProvider.isAuth, false)
            compare(ModalWidgets.activeClassName, "QPrintDialog")

            // Cancelled: nothing printed, the document still offered.
            verify(ModalWidgets.rejectActive())
            tryCompare(PrintShare, "choosingPrinter", false)
            compare(ModalWidgets.activeClassName, "")
            verify(PrintShare.active)
            verify(app.sheet.opened)

            // Open again, then the page goes under it: the dialog goes with
            // the document.
            openPrintDialog(app.sheet)
            Navigator.pop()
            tryCompare(PrintShare, "active", false)
            compare(PrintShare.choosingPrinter, false)
            compare(ModalWidgets.activeClassName, "")
            wait(50)
            compare(stack.depth, 1)
        }
    }
}
