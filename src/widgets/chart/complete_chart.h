#pragma once

#include "model/chart_series.h"
#include "widgets/chart/complete_chart_painter.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class ControllerBase;
class OperationState;
class QScrollArea;

// Calls back whenever the window of `owner` changes size, following the
// owner into whatever window it is put in. The chart panel sizes itself from
// the window, not from its own parent.
class WindowSizeWatch : public QObject {
    Q_OBJECT
public:
    WindowSizeWatch(QWidget *owner, std::function<void()> onResize);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void follow();

    QWidget *_owner;
    QPointer<QWidget> _window;
    std::function<void()> _onResize;
};

// The surface the chart is painted on; every rebuild hands it a new painter.
class ChartSurface : public QWidget {
    Q_OBJECT
public:
    explicit ChartSurface(QWidget *parent = nullptr);

    void setChartPainter(std::unique_ptr<CompleteChartPainter> chartPainter);
    CompleteChartPainter *chartPainter() const { return _chartPainter.get(); }
    void setPreferredHeight(int height);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::unique_ptr<CompleteChartPainter> _chartPainter;
    int _preferredHeight = 0;
};

// One legend row: a colour swatch and the series name (two lines at most).
class LegendRow : public QWidget {
    Q_OBJECT
public:
    LegendRow(QString name, QRgb color, QWidget *parent = nullptr);

    const QString &name() const { return _name; }
    QRgb color() const { return _color; }
    // The name as drawn: one or two lines, the second cut with an ellipsis.
    const QStringList &lines() const { return _lines; }

    QSize sizeHint() const override;

    static QFont nameFont();
    static constexpr int kSwatchWidth = 16;
    static constexpr int kSwatchHeight = 3;
    static constexpr int kGap = 6;
    static constexpr int kLineHeight = 10;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _name;
    QRgb _color;
    QStringList _lines;
};

// The legend box over the chart's top-right corner.
class ChartLegendBox : public QWidget {
    Q_OBJECT
public:
    ChartLegendBox(const ChartSeriesList &rows, bool scrolling, double boxHeight, QWidget *parent = nullptr);

    bool isScrolling() const { return _scrollArea != nullptr; }
    QList<LegendRow *> rows() const;
    // The box itself, inside the margin kept for its shadow.
    QRect boxRect() const;

    static constexpr int kShadowMargin = 2;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *_content = nullptr;
    QScrollArea *_scrollArea = nullptr;
};

// The chart card: the painted chart surface and, laid over it, the legend.
// Rebuilt from the operation state whenever the controller asks its views to
// rebuild and whenever the window changes size.
class CompleteChartAnalyze : public QWidget {
    Q_OBJECT
public:
    CompleteChartAnalyze(OperationState &state, ControllerBase *controller, QWidget *parent = nullptr);

    ChartSurface *surface() const { return _surface; }
    ChartLegendBox *legend() const { return _legend; }
    bool isCompact() const { return _compact; }

    // The space kept around the card for its shadow.
    static constexpr int kShadowMargin = 3;

public slots:
    void rebuild();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void _buildChartContent();
    void _buildLegend(double maxHeight);
    void placeLegend();

    OperationState &_state;
    ChartSurface *_surface;
    ChartLegendBox *_legend = nullptr;
    bool _compact = false;
    WindowSizeWatch *_windowWatch;
};
