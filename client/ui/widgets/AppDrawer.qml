import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Kelmora

// The lines marked "qmllint disable unqualified" use this file's ids inside
// its components (delegates, a view's header or footer, dialogs). That is
// sound QML, but the qmllint of Qt 6.4 sees those ids only under
// "pragma ComponentBehavior: Bound", which Qt 6.4 itself cannot run for a
// view's header and footer, a Loader's component or a calendar's delegate.

// The home screen's side drawer: who is logged in, the main screens, logout.
// "Dashboard" is the holder's to carry out (dashboardRequested), since the
// holder is the screen it replaces. The other entries push their screen and
// leave the drawer to come back open when that screen is popped.
Drawer {
    id: drawer

    readonly property AppDrawerState drawerState: AppDrawerState {
        authProvider: Registry.authProvider
    }
    // Navigation depth to come back to with the drawer open again.
    property int _returnDepth: -1

    signal dashboardRequested()

    width: Math.min(304, (parent ? parent.width : 304) * 0.85)
    height: parent ? parent.height : 0
    edge: Qt.LeftEdge
    padding: 0

    // Built anew each time it opens: the header shows the session as it is now.
    onAboutToShow: drawerState.readSession()

    function activate(entry) {
        switch (entry.action) {
        case "dashboard":
            dashboardRequested()
            break
        case "push":
            if (entry.screen.length === 0)
                return // that screen is not part of the app yet
            const depth = Navigator.depth
            Navigator.push(entry.screen)
            if (Navigator.depth > depth) {
                _returnDepth = depth
                close()
            }
            break
        case "logout":
            close()
            _showLogoutDialog()
            break
        }
    }

    // Made on first use, owned by the drawer (so it goes away with the
    // screen that holds the drawer) and shown over the window.
    property ConfirmDialog _logoutDialog: null
    function _showLogoutDialog() {
        if (!_logoutDialog)
            _logoutDialog = logoutDialog.createObject(drawer, { parent: drawer.parent })
        _logoutDialog.open()
    }

    Connections {
        target: Navigator
        function onDepthChanged() {
            if (drawer._returnDepth >= 0 && Navigator.depth === drawer._returnDepth) {
                drawer._returnDepth = -1
                drawer.open()
            }
        }
    }

    Component {
        id: logoutDialog
        ConfirmDialog {
            objectName: "drawerLogoutDialog"
            title: "Logout"
            text: LogoutQuestion.text(Registry.waitingSales)
            confirmText: "Logout"
            onConfirmed: drawer.drawerState.logout() // qmllint disable unqualified
        }
    }

    // The ids below are inside the header's and the rows' own components,
    // which Qt 6.4's qmllint counts as part of this deferred item.
    contentItem: ListView { // qmllint disable deferred-property-id
        objectName: "drawerList"
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: drawer.drawerState.entries
        Accessible.role: Accessible.List
        Accessible.name: "Navigation menu"

        header: Rectangle {
            objectName: "drawerHeader"
            width: ListView.view.width
            implicitHeight: headerColumn.implicitHeight + 32
            color: Theme.primary

            ColumnLayout {
                id: headerColumn
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: 16
                spacing: 0

                Icon {
                    name: "store"
                    size: 60
                    color: Theme.onPrimary
                }
                Label {
                    Layout.topMargin: 8
                    Layout.fillWidth: true
                    text: "Kelmora POS App"
                    font.pixelSize: 24
                    font.bold: true
                    color: Theme.onPrimary
                    elide: Text.ElideRight
                }
                Label {
                    objectName: "drawerOrganization"
                    Layout.fillWidth: true
                    visible: drawer.drawerState.organizationLine.length > 0 // qmllint disable unqualified
                    text: drawer.drawerState.organizationLine // qmllint disable unqualified
                    font.pixelSize: 14
                    color: Theme.onPrimary
                    opacity: 0.8
                    elide: Text.ElideRight
                }
            }
        }

        delegate: Loader {
            id: row
            required property var modelData
            width: ListView.view.width
            sourceComponent: modelData.action === "divider" ? divider : entry

            Component {
                id: divider
                MenuSeparator {}
            }
            Component {
                id: entry
                ItemDelegate {
                    objectName: "drawerEntry_" + row.modelData.title // qmllint disable unqualified
                    text: row.modelData.title // qmllint disable unqualified
                    font.capitalization: Font.MixedCase
                    leftPadding: 72
                    Accessible.name: row.modelData.title // qmllint disable unqualified
                    Accessible.onPressAction: clicked()
                    onClicked: drawer.activate(row.modelData) // qmllint disable unqualified

                    Icon {
                        name: row.modelData.icon // qmllint disable unqualified
                        size: 24
                        color: Material.foreground
                        opacity: 0.7
                        anchors.left: parent.left
                        anchors.leftMargin: 20
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
            }
        }
    }
}
