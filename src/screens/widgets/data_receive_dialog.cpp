// SPDX-License-Identifier: MIT
#include "screens/widgets/data_receive_dialog.h"
#include "screens/shell/theme.h"

#include "operation/operation_logic.h"
#include "screens/shell/dialog_host.h"
#include "screens/shell/icons.h"
#include "screens/shell/app_shell.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {
// A round, lightly tinted badge around the spinner.
class SpinnerBadge : public QWidget {
public:
    // The fixed square size makes the ellipse in paintEvent a circle, and the 44-pixel spinner in
    // the middle leaves 22 pixels of badge on each side.
    explicit SpinnerBadge(QWidget *parent) : QWidget(parent) {
        setFixedSize(88, 88);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new ProgressSpinner(44, this), 0, Qt::AlignCenter);
    }

protected:
    // Qt paints a parent before its children, so the spinner appears on top of this disc. The
    // alpha of 26/255 is about a tenth, which lets the card's background show through.
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::withAlpha(Theme::primary, 26 / 255.0));
        painter.drawEllipse(rect());
    }
};
} // namespace

// Only builds the card and starts no transfer. The heading is a widget of its own because it pairs
// an icon with the text, and Cancel is the one action added here.
DataReceiveDialog::DataReceiveDialog(OperationLogic &controller, QWidget *parent)
    : DialogCard(parent), logic(controller) {
    setProperty("dialogName", QStringLiteral("dataReceive"));
    setPreferredWidth(360);

    auto *title = new QWidget(this);
    auto *titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 16);
    titleRow->setSpacing(10);
    auto *icon = new QLabel(title);
    icon->setPixmap(Icons::pixmap(QStringLiteral("download"), Theme::primary, 24));
    auto *text = new QLabel(QStringLiteral("Receiving Data..."), title);
    text->setObjectName(QStringLiteral("dialogTitle"));
    QFont bold = text->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    text->setFont(bold);
    titleRow->addWidget(icon);
    titleRow->addWidget(text, 1);
    setTitleWidget(title);

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(20);
    column->addWidget(new SpinnerBadge(body), 0, Qt::AlignHCenter);
    auto *hint = new QLabel(QStringLiteral("Receiving data, please wait..."), body);
    hint->setObjectName(QStringLiteral("receiveHint"));
    hint->setAlignment(Qt::AlignCenter);
    column->addWidget(hint);
    setContent(body);

    addAction(QStringLiteral("Cancel"), ActionKind::Normal, [this] { cancelDownload(); });
}

// The transfer is ended before the connection is dropped, and scanning is asked for after that, so
// that the device list the user returns to can fill again.
void DataReceiveDialog::cancelDownload() {
    logic.cancelDownload();
    logic.disconnect();
    logic.scanDevices();
    // Without a shell there is no dialog to close and no page to change, but the transfer has been
    // cancelled by then all the same.
    if (AppShell *app = AppShell::instance()) {
        // Closing may end this card's life, so what follows uses the local app pointer and no
        // member of the card.
        app->dialogs().closeContaining(this);
        // Straight to the device list: a step back would only close a
        // notification showing at that moment.
        app->returnToDeviceList();
    }
}
