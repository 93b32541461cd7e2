#pragma once

// The texts a widget paints, where it paints them: the widget is rendered
// as it would be on screen into a device that keeps each text drawn (its
// words, the point it starts at in the widget's coordinates, its pen's
// colour). For what a list or a cell paints rather than shows in a child
// widget: the delivery ticks beside a bubble, a row's painted words.

#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPointF>
#include <QString>
#include <QTextItem>
#include <QTransform>
#include <QWidget>

#include <memory>

namespace quibtest {

struct PaintedText {
    QString text;
    QPointF at; // the start of its base line
    QColor color;
};

class TextRecordingDevice final : public QPaintDevice {
public:
    explicit TextRecordingDevice(QSize size) : m_size(size), m_engine(std::make_unique<Engine>()) {}
    ~TextRecordingDevice() override = default;

    QPaintEngine* paintEngine() const override { return m_engine.get(); }
    const QList<PaintedText>& texts() const { return m_engine->texts; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        case PdmWidthMM: return m_size.width() * 254 / 960;
        case PdmHeightMM: return m_size.height() * 254 / 960;
        case PdmNumColors: return 0x7fffffff;
        case PdmDepth: return 32;
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    class Engine final : public QPaintEngine {
    public:
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState& state) override {
            if (state.state() & DirtyTransform) m_transform = state.transform();
            if (state.state() & DirtyPen) m_pen = state.pen();
        }
        void drawTextItem(const QPointF& p, const QTextItem& item) override {
            texts << PaintedText{item.text(), m_transform.map(p), m_pen.color()};
        }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPath(const QPainterPath&) override {}
        Type type() const override { return QPaintEngine::User; }

        QList<PaintedText> texts;

    private:
        QTransform m_transform;
        QPen m_pen;
    };

    QSize m_size;
    std::unique_ptr<Engine> m_engine;
};

// What `widget` (and its children) paint now.
inline QList<PaintedText> paintedTexts(QWidget* widget) {
    if (!widget) return {};
    TextRecordingDevice device(widget->size());
    widget->render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
    return device.texts();
}

} // namespace quibtest
