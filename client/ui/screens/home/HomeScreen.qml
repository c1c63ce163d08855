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

// The landing screen after login: the day's figures as four cards, five
// quick actions, refresh and logout in the app bar, and the side drawer. The
// body follows the dashboard figures: progress, error, or the content list.
Page {
    id: screen
    objectName: "homeScreen"

    readonly property HomeScreenState screenState: HomeScreenState {
        dashboard: Registry.dashboardProvider
        authProvider: Registry.authProvider
    }
    readonly property alias drawer: drawer

    function openScreen(url) {
        if (url.length > 0)
            Navigator.push(url)
    }

    // Replaces this screen by a new home screen, which fetches again. When
    // this screen is the auth gate's, the gate is renewed so that it keeps
    // switching to the login screen at logout.
    function openNewHomeScreen() {
        // A drawer destroyed while it closes would leave its modal shade
        // behind: replace once it is closed.
        if (drawer.visible) {
            _replaceWhenDrawerClosed = true
            drawer.close()
            return
        }
        if (Navigator.stack && Navigator.stack.currentItem === screen)
            Navigator.replace(Qt.resolvedUrl("HomeScreen.qml"))
        else
            Navigator.replace(Qt.resolvedUrl("../../app/AuthGate.qml"))
    }
    property bool _replaceWhenDrawerClosed: false

    function _showLogoutConfirmationDialog() {
        logoutDialog.open()
    }

    FirstFrame {
        onDrawn: screen.screenState.start()
    }

    header: AppBar {
        title: "Kelmora POS Dashboard"
        leadingIcon: "menu"
        leadingTooltip: "Open navigation menu"
        onLeadingClicked: drawer.open()

        IconButton {
            objectName: "refreshButton"
            iconName: "refresh"
            tooltip: "Refresh Data"
            onClicked: screen.screenState.refresh()
        }
        IconButton {
            objectName: "logoutButton"
            iconName: "logout"
            tooltip: "Logout"
            onClicked: screen._showLogoutConfirmationDialog()
        }
    }

    AppDrawer {
        id: drawer
        objectName: "appDrawer"
        onDashboardRequested: screen.openNewHomeScreen()
        onClosed: {
            if (screen._replaceWhenDrawerClosed) {
                screen._replaceWhenDrawerClosed = false
                screen.openNewHomeScreen()
            }
        }
    }

    // Belongs to this screen, so it goes away with it (a logout from
    // elsewhere while it is open included).
    ConfirmDialog {
        id: logoutDialog
        objectName: "homeLogoutDialog"
        title: "Confirm Logout"
        text: LogoutQuestion.text(Registry.waitingSales)
        confirmText: "Logout"
        confirmColor: Theme.error
        confirmTextColor: Theme.white
        onConfirmed: screen.screenState.logout()
    }

    // 1. Loading with no sales figure yet.
    BusyIndicator {
        objectName: "homeProgress"
        anchors.centerIn: parent
        visible: screen.screenState.body === HomeScreenState.Loading
        running: visible
        Accessible.name: "Loading"
    }

    // 2. The last fetch failed.
    ColumnLayout {
        objectName: "homeError"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 480)
        visible: screen.screenState.body === HomeScreenState.Error
        spacing: 8

        Icon {
            Layout.alignment: Qt.AlignHCenter
            name: "error"
            size: 48
            color: Theme.lightRed
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "Failed to load data"
            font.pixelSize: 22
        }
        Label {
            objectName: "homeErrorMessage"
            Layout.fillWidth: true
            text: screen.screenState.errorMessage
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }
        RaisedButton {
            id: tryAgain
            objectName: "tryAgainButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            text: "Try Again"
            font.capitalization: Font.MixedCase
            leftPadding: 48
            rightPadding: 24
            Accessible.name: text
            Accessible.onPressAction: clicked()
            onClicked: screen.screenState.refresh()
            Icon {
                name: "refresh"
                size: 20
                color: tryAgain.Material.foreground
                anchors.left: parent.left
                anchors.leftMargin: 18
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    // 3. The figures and the quick actions.
    Flickable {
        id: content
        objectName: "homeContent"
        anchors.fill: parent
        visible: screen.screenState.body === HomeScreenState.Content
        flickableDirection: Flickable.VerticalFlick
        contentWidth: width
        contentHeight: column.implicitHeight + 32
        clip: true
        ScrollIndicator.vertical: ScrollIndicator {}

        // On a wide window the tiles keep their proportions in a centred
        // column of readable width rather than growing to the window's size.
        ColumnLayout {
            id: column
            readonly property real maximumWidth: 640
            width: Math.min(content.width - 32, maximumWidth)
            x: (content.width - width) / 2
            y: 16
            spacing: 0

            Label {
                objectName: "welcome"
                text: "Welcome back!"
                font.pixelSize: 28
                font.bold: true
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
            }

            WaitingSalesBar {
                Layout.fillWidth: true
                Layout.topMargin: 16
            }

            SectionHeader { title: "Key Metrics" }

            Grid {
                id: statGrid
                objectName: "statCards"
                readonly property real cellWidth: (width - columnSpacing) / 2
                Layout.fillWidth: true
                columns: 2
                rowSpacing: 16
                columnSpacing: 16
                Accessible.role: Accessible.List
                Accessible.name: "Key Metrics"

                Repeater {
                    model: screen.screenState.statCards
                    delegate: StatCard {
                        required property var modelData
                        width: statGrid.cellWidth // qmllint disable unqualified
                        height: width / 1.5
                        title: modelData.title
                        value: modelData.value
                        iconName: modelData.icon
                        accent: modelData.color
                    }
                }
            }

            SectionHeader { title: "Quick Actions" }

            Grid {
                id: actionGrid
                objectName: "quickActions"
                readonly property real cellWidth: (width - columnSpacing) / 2
                Layout.fillWidth: true
                columns: 2
                rowSpacing: 16
                columnSpacing: 16
                Accessible.role: Accessible.List
                Accessible.name: "Quick Actions"

                Repeater {
                    model: screen.screenState.quickActions
                    delegate: ActionCard {
                        required property var modelData
                        objectName: "actionTile_" + modelData.title
                        width: actionGrid.cellWidth // qmllint disable unqualified
                        height: width / 1.2
                        title: modelData.title
                        iconName: modelData.icon
                        accent: modelData.color
                        onClicked: screen.openScreen(modelData.screen) // qmllint disable unqualified
                    }
                }
            }
        }
    }

    PullToRefresh {
        objectName: "pullToRefresh"
        anchors.fill: content
        visible: content.visible
        target: content
        refreshing: screen.screenState.refreshing
        onRefresh: screen.screenState.pullToRefresh()
    }

    // _buildSectionHeader
    component SectionHeader: Label {
        property string title
        text: title
        font.pixelSize: 20
        font.bold: true
        Layout.fillWidth: true
        Layout.topMargin: 24
        Layout.bottomMargin: 16
        Accessible.role: Accessible.Heading
    }

    // _buildStatCard: a flat card with a thin border.
    component StatCard: Pane {
        id: card
        property string title
        property string value
        property string iconName
        property color accent
        padding: 16
        Material.elevation: 0
        background: Rectangle {
            radius: Theme.cardRadius
            color: card.Material.backgroundColor
            border.width: 1
            border.color: Theme.grey300
        }
        Accessible.role: Accessible.StaticText
        Accessible.name: title + ": " + value

        ColumnLayout {
            anchors.fill: parent
            spacing: 8
            Item { Layout.fillHeight: true }
            Icon {
                name: card.iconName
                size: 36
                color: card.accent
            }
            Label {
                objectName: "statTitle"
                text: card.title
                Layout.fillWidth: true
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 14
                opacity: 0.8
            }
            Label {
                objectName: "statValue"
                text: card.value
                Layout.fillWidth: true
                elide: Text.ElideRight
                font.pixelSize: 22
                font.bold: true
            }
            Item { Layout.fillHeight: true }
        }
    }

    // _buildActionCard: one tap target.
    component ActionCard: AbstractButton {
        id: tile
        property string title
        property string iconName
        property color accent
        Accessible.role: Accessible.Button
        Accessible.name: title
        Accessible.onPressAction: clicked()
        padding: 12
        background: CardBackground {
            color: tile.down ? Qt.darker(Theme.surface, 1.08) : Theme.surface
        }
        contentItem: ColumnLayout {
            spacing: 8
            Item { Layout.fillHeight: true }
            Icon {
                Layout.alignment: Qt.AlignHCenter
                name: tile.iconName
                size: 40
                color: tile.accent
            }
            Label {
                objectName: "actionTitle"
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: tile.availableWidth
                text: tile.title
                font.pixelSize: 16
                font.weight: Font.Medium
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignHCenter
            }
            Item { Layout.fillHeight: true }
        }
    }
}
