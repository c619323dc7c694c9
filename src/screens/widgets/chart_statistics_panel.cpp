// SPDX-License-Identifier: MIT
#include "screens/widgets/chart_statistics_panel.h"

#include "chart/chart_view_state.h"
#include "model/statistics_report.h"
#include "operation/notes_controller.h"
#include "operation/operation_state.h"
#include "screens/widgets/note_dialogs.h"
#include "screens/shell/theme.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

// Builds the collapsible statistics section and keeps its figures in step with the chart's window,
// markers and time axis. Changes in the state, the view state and the battery fields go through
// scheduleRefresh, which restarts one timer; refresh then collects the times, series, markers and
// battery and has StatisticsReport turn them into the text. The toggle button holds the open or
// closed state, and setExpanded brings the other widgets in line with it. Notes take their own
// path: a subscription calls listNotes, which makes the rows anew. Without a view state all the
// data counts as shown and there are no markers.
ChartStatisticsPanel::ChartStatisticsPanel(OperationState &state, ChartViewState *viewState, QWidget *parent)
    : QWidget(parent), _state(state), _viewState(viewState), _toggle(new QToolButton(this)),
      _copy(new QToolButton(this)), _content(new QLabel(this)), _notesList(new QWidget(this)) {
    setObjectName(QStringLiteral("statisticsPanel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *heading = new QHBoxLayout;
    heading->setContentsMargins(0, 0, 0, 0);
    _toggle->setObjectName(QStringLiteral("statisticsToggle"));
    _toggle->setText(QStringLiteral("Statistics"));
    _toggle->setCheckable(true);
    _toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _toggle->setArrowType(Qt::RightArrow);
    _toggle->setAutoRaise(true);
    _toggle->setCursor(Qt::PointingHandCursor);
    QFont bold = _toggle->font();
    bold.setBold(true);
    _toggle->setFont(bold);
    _toggle->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; border: none; padding: 2px 0; }").arg(Theme::css(Theme::textDark)));
    _copy->setObjectName(QStringLiteral("statisticsCopy"));
    _copy->setText(QStringLiteral("Copy"));
    _copy->setToolTip(QStringLiteral("Copy the figures as tab-separated text"));
    _copy->setCursor(Qt::PointingHandCursor);
    _copy->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; padding: 2px 4px; }"
                                        "QToolButton:hover { text-decoration: underline; }")
                             .arg(Theme::css(Theme::primary)));
    heading->addWidget(_toggle);
    heading->addStretch(1);
    heading->addWidget(_copy);
    column->addLayout(heading);

    _content->setObjectName(QStringLiteral("statisticsContent"));
    _content->setTextFormat(Qt::RichText);
    _content->setWordWrap(true);
    _content->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    _content->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _content->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(Theme::css(Theme::textDark)));
    QFont small = _content->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    _content->setFont(small);
    column->addWidget(_content);

    // The battery question, under the figures: "Battery [2000] [mAh]", and
    // for mAh "at [3.7] V" on a line of its own (the side panel is narrow).
    _batteryRow = new QWidget(this);
    _batteryRow->setObjectName(QStringLiteral("batteryRow"));
    auto *batteryLines = new QVBoxLayout(_batteryRow);
    batteryLines->setContentsMargins(0, 0, 0, 0);
    batteryLines->setSpacing(4);
    auto *battery = new QHBoxLayout;
    battery->setSpacing(6);
    auto *batteryLabel = new QLabel(QStringLiteral("Battery"), _batteryRow);
    batteryLabel->setFont(small);
    _capacity = new QLineEdit(_batteryRow);
    _capacity->setObjectName(QStringLiteral("batteryCapacity"));
    _capacity->setPlaceholderText(QStringLiteral("capacity"));
    _capacity->setAccessibleName(QStringLiteral("Battery capacity"));
    _capacity->setToolTip(QStringLiteral("How long would a battery of this capacity last at the mean in view?"));
    _capacity->setMinimumWidth(56);
    _unit = new QComboBox(_batteryRow);
    _unit->setObjectName(QStringLiteral("batteryUnit"));
    _unit->setAccessibleName(QStringLiteral("Battery capacity unit"));
    // The order counts: showVoltage and battery() both take index 1 to mean mAh.
    _unit->addItems({QStringLiteral("Wh"), QStringLiteral("mAh")});
    battery->addWidget(batteryLabel);
    battery->addWidget(_capacity, 1);
    battery->addWidget(_unit);
    batteryLines->addLayout(battery);
    // A widget rather than a bare layout, so that showVoltage can hide the field and both its
    // labels in one call.
    auto *voltageLine = new QWidget(_batteryRow);
    auto *nominal = new QHBoxLayout(voltageLine);
    nominal->setContentsMargins(0, 0, 0, 0);
    nominal->setSpacing(6);
    auto *at = new QLabel(QStringLiteral("at"), voltageLine);
    at->setFont(small);
    _voltage = new QLineEdit(QStringLiteral("3.7"), voltageLine);
    _voltage->setObjectName(QStringLiteral("batteryVoltage"));
    _voltage->setAccessibleName(QStringLiteral("Battery nominal voltage"));
    _voltage->setMaximumWidth(56);
    auto *volts = new QLabel(QStringLiteral("V nominal"), voltageLine);
    volts->setFont(small);
    nominal->addWidget(at);
    nominal->addWidget(_voltage);
    nominal->addWidget(volts);
    nominal->addStretch(1);
    batteryLines->addWidget(voltageLine);
    column->addWidget(_batteryRow);
    _notesList->setObjectName(QStringLiteral("notesList"));
    auto *notesColumn = new QVBoxLayout(_notesList);
    notesColumn->setContentsMargins(0, 0, 0, 0);
    notesColumn->setSpacing(2);
    column->addWidget(_notesList);
    const auto showVoltage = [voltageLine, this] { voltageLine->setVisible(_unit->currentIndex() == 1); };
    showVoltage();
    connect(_unit, &QComboBox::currentIndexChanged, this, [this, showVoltage] {
        showVoltage();
        scheduleRefresh();
    });
    connect(_capacity, &QLineEdit::textChanged, this, &ChartStatisticsPanel::scheduleRefresh);
    connect(_voltage, &QLineEdit::textChanged, this, &ChartStatisticsPanel::scheduleRefresh);
    setTabOrder(_capacity, _unit);
    setTabOrder(_unit, _voltage);

    _refreshTimer.setSingleShot(true);
    _refreshTimer.setInterval(kRefreshDelayMs);
    connect(&_refreshTimer, &QTimer::timeout, this, &ChartStatisticsPanel::refresh);
    connect(_toggle, &QToolButton::toggled, this, [this](bool on) { setExpanded(on); });
    connect(_copy, &QToolButton::clicked, this, [this] {
        if (QClipboard *clipboard = QGuiApplication::clipboard())
            clipboard->setText(clipboardText());
    });
    connect(&state, &OperationState::rebuildRequested, this, &ChartStatisticsPanel::scheduleRefresh);
    if (viewState) {
        connect(viewState, &ChartViewState::viewChanged, this, &ChartStatisticsPanel::scheduleRefresh);
        connect(viewState, &ChartViewState::markersChanged, this, &ChartStatisticsPanel::scheduleRefresh);
        connect(viewState, &ChartViewState::clockTimeChanged, this, &ChartStatisticsPanel::scheduleRefresh);
    }
    // Comes last because it touches _batteryRow and the other children, which must exist by then.
    // It is called directly since the button starts unchecked, and setChecked(false) on it would
    // emit no toggled signal to do the hiding.
    setExpanded(false);
}

// The button's checked state is the one record of open or closed; there is no separate flag to
// keep in step.
bool ChartStatisticsPanel::isExpanded() const {
    return _toggle->isChecked();
}

// Opening works the figures out at once, because scheduleRefresh drops the changes that arrive
// while the section is closed and the label may be out of date.
void ChartStatisticsPanel::setExpanded(bool expanded) {
    // After a click the button is already checked when this runs, so its state alone would show no
    // change; the content's visibility still tells the old state. isVisibleTo(this) asks about the
    // label within the panel, so the answer holds even while the panel itself is hidden.
    const bool changed = expanded != _content->isVisibleTo(this) || expanded != _toggle->isChecked();
    _toggle->setChecked(expanded);
    _toggle->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    _copy->setVisible(expanded);
    _content->setVisible(expanded);
    _batteryRow->setVisible(expanded);
    // The same rule as in listNotes: the list shows when the section is open and there is at least
    // one note. Change both together.
    _notesList->setVisible(expanded && _notes && !_notes->notes().isEmpty());
    if (expanded)
        refresh();
    if (changed)
        emit expandedChanged(expanded);
}

// Without a zoom window the range runs from minus to plus infinity, so that no finite time falls
// outside it and the callers need no special case.
std::pair<double, double> ChartStatisticsPanel::shownTimes() const {
    if (_viewState && _viewState->window())
        return {_viewState->window()->min, _viewState->window()->max};
    constexpr double kAll = std::numeric_limits<double>::infinity();
    return {-kAll, kAll};
}

ChartSeriesList ChartStatisticsPanel::shownSeries() const {
    // The series as the chart places them: the window and the markers are
    // times of its axis.
    return _viewState ? _viewState->placement(_state.seriesList()).placed : _state.seriesList();
}

// Returns a reference, so the empty set is static: a local one would be gone by the time the
// caller reads it.
const StatisticsReport::Markers &ChartStatisticsPanel::markers() const {
    static const StatisticsReport::Markers kNoMarkers;
    return _viewState ? _viewState->markers() : kNoMarkers;
}

// Starting a running timer begins its wait again: changes at 0, 50 and 100 ms lead to one refresh,
// at about 180 ms. A closed section needs none, as opening it refreshes.
void ChartStatisticsPanel::scheduleRefresh() {
    if (isExpanded())
        _refreshTimer.start();
}

void ChartStatisticsPanel::refresh() {
    // A direct call, as when the section opens, makes a waiting update needless.
    _refreshTimer.stop();
    if (!isExpanded())
        return;
    const auto [from, to] = shownTimes();
    const ChartSeriesList shown = shownSeries();
    // The origin is passed on only when the axis shows clock time; otherwise the null QDateTime
    // says there is no start time to count from.
    const QDateTime clock =
        _viewState && _viewState->currentPlacement().clockTime ? _viewState->currentPlacement().origin : QDateTime();
    _content->setText(StatisticsReport::panelHtml(shown, from, to, markers(), battery(), clock));
}

// The capacity alone decides whether there is a battery: empty, unreadable, zero or negative input
// gives nullopt. A voltage that cannot be read does not reject the battery but is passed on as
// 0.0.
std::optional<SeriesStatistics::BatteryCapacity> ChartStatisticsPanel::battery() const {
    // Numbers as the user types them here: "2000", "3.7" or "3,7".
    const auto number = [](QString text) {
        bool ok = false;
        // The text is taken by value because replace changes it in place. A comma is read as a
        // decimal mark, not as a thousands separator: "3,7" gives 3.7 and "2,000" gives 2.
        const double value = text.replace(QLatin1Char(','), QLatin1Char('.')).trimmed().toDouble(&ok);
        return ok && std::isfinite(value) && value > 0 ? value : 0.0;
    };
    SeriesStatistics::BatteryCapacity capacity;
    capacity.value = number(_capacity->text());
    capacity.milliampereHours = _unit->currentIndex() == 1;
    capacity.nominalVoltage = number(_voltage->text());
    if (capacity.value <= 0)
        return std::nullopt;
    return capacity;
}

// Works from the current window, series and markers instead of the label's text, so a copy made
// while a refresh is still waiting already has the new figures. The battery is not part of it.
QString ChartStatisticsPanel::clipboardText() const {
    const auto [from, to] = shownTimes();
    return StatisticsReport::clipboardText(shownSeries(), from, to, markers());
}

// The controller is kept as a plain pointer, here and in the buttons of the rows, so it must live
// until another one or null is set. _notes is set before subscribing because listNotes reads it.
// The call at the end fills or empties the list without waiting for a change in the notes.
void ChartStatisticsPanel::setNotes(NotesController *notes) {
    _notes = notes;
    _notesWatch = notes ? notes->notes.subscribe([this](const SeriesNotes &) { listNotes(); }) : Subscription();
    listNotes();
}

// Runs on each change of the notes and from setNotes. It first clears out the direct children,
// which are the heading and the rows; the labels and buttons inside a row go with it. The rows are
// built even while the section is closed, so setExpanded has only to show them.
void ChartStatisticsPanel::listNotes() {
    // Rows made anew: a chart has a few notes, not hundreds.
    // Later: a row's own button may be what changed the notes.
    for (QWidget *row : _notesList->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        _notesList->layout()->removeWidget(row);
        // The row lives on until the event loop deletes it; without its name, a search for
        // "noteRow" does not take it for a current one.
        row->setObjectName(QString());
        // Hidden before it loses its parent, since a widget without a parent counts as a window of
        // its own.
        row->hide();
        // Detached at once, so that another listNotes before the deletion does not find this row
        // again.
        row->setParent(nullptr);
        row->deleteLater();
    }
    const SeriesNotes notes = _notes ? _notes->notes() : SeriesNotes();
    _notesList->setVisible(isExpanded() && !notes.isEmpty());
    if (notes.isEmpty())
        return;
    auto *heading = new QLabel(QStringLiteral("Notes"), _notesList);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    _notesList->layout()->addWidget(heading);
    for (const SeriesNote &note : notes) {
        auto *row = new QWidget(_notesList);
        row->setObjectName(QStringLiteral("noteRow"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(4);
        // A note with an end is shown as a range: atS 12 and endS 30 give "12–30 s"; without an
        // end it is "12 s".
        const QString when = note.endS ? QStringLiteral("%1–%2 s").arg(note.atS).arg(*note.endS)
                                       : QStringLiteral("%1 s").arg(note.atS);
        auto *text = new QLabel(when + QStringLiteral("  ") + note.note.text, row);
        text->setObjectName(QStringLiteral("noteText"));
        // The text is the user's own, so "<b>" must appear as typed; a label left to detect the
        // format could take it for markup.
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        auto *edit = new QToolButton(row);
        edit->setObjectName(QStringLiteral("noteEdit"));
        edit->setText(QStringLiteral("Edit"));
        edit->setAutoRaise(true);
        auto *remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("noteRemove"));
        remove->setText(QStringLiteral("Remove"));
        remove->setAutoRaise(true);
        line->addWidget(text, 1);
        line->addWidget(edit);
        line->addWidget(remove);
        _notesList->layout()->addWidget(row);
        // A local copy for the lambdas, which would otherwise read _notes at the time of the
        // click. Each row thus stays with the controller its note came from.
        NotesController *controller = _notes;
        // The note is captured by value, here and in the inner lambda: the row may be replaced
        // while the dialog is open, and the answer must still name the note that was chosen.
        connect(edit, &QToolButton::clicked, this, [controller, note] {
            NoteDialogs::askText(QStringLiteral("Change note"), note.note.text,
                                 [controller, note](const QString &text) { controller->changeText(note, text); });
        });
        connect(remove, &QToolButton::clicked, this, [controller, note] { controller->remove(note); });
    }
}
