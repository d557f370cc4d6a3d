#pragma once
// The riser effect's curve (QML "RiserCurve"): the course of the rise over
// the seconds in view as a glowing, horn-shaped curve, with a highlight that
// sweeps back and forth while it is shown.

#include <QColor>
#include <QQuickItem>
#include <QTimer>

// The highlight's sweep: the phase moves by the step on every tick and
// turns at 0 and 1.
struct RiserSweep {
    static constexpr float kStep = 0.01f;

    float phase = 0.0f;
    float step = kStep;

    void tick();
};

class RiserCurveItem : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(float amountOfSecondsVisible READ amountOfSecondsVisible WRITE setAmountOfSecondsVisible NOTIFY
            amountOfSecondsVisibleChanged)
    Q_PROPERTY(float lengthOfRise READ lengthOfRise WRITE setLengthOfRise NOTIFY lengthOfRiseChanged)
    Q_PROPERTY(QColor baseColor READ baseColor WRITE setBaseColor NOTIFY baseColorChanged)
    Q_PROPERTY(QColor fadeColor READ fadeColor WRITE setFadeColor NOTIFY fadeColorChanged)
    Q_PROPERTY(float curve READ curve WRITE setCurve NOTIFY curveChanged)
    Q_PROPERTY(float position READ position WRITE setPosition NOTIFY positionChanged)
    Q_PROPERTY(float start READ start WRITE setStart NOTIFY startChanged)
    Q_PROPERTY(float end READ end WRITE setEnd NOTIFY endChanged)
    Q_PROPERTY(int show READ show WRITE setShow NOTIFY showChanged)
    Q_PROPERTY(int startEndInverted READ startEndInverted WRITE setStartEndInverted NOTIFY startEndInvertedChanged)
    Q_PROPERTY(float fadeOutAmount READ fadeOutAmount WRITE setFadeOutAmount NOTIFY fadeOutAmountChanged)

public:
    static constexpr int kAnimationIntervalMs = 10;

    explicit RiserCurveItem(QQuickItem* parent = nullptr);
    ~RiserCurveItem() override;

    float amountOfSecondsVisible() const { return m_amountOfSecondsVisible; }
    // Emits and repaints on every call, also for the same value.
    void setAmountOfSecondsVisible(float seconds);
    float lengthOfRise() const { return m_lengthOfRise; }
    void setLengthOfRise(float seconds);
    QColor baseColor() const { return m_baseColor; }
    void setBaseColor(const QColor& color);
    QColor fadeColor() const { return m_fadeColor; }
    void setFadeColor(const QColor& color);
    float curve() const { return m_curve; }
    void setCurve(float curve);
    float position() const { return m_position; }
    void setPosition(float position);
    float start() const { return m_start; }
    void setStart(float start);
    float end() const { return m_end; }
    void setEnd(float end);
    int show() const { return m_show; }
    // Starts the sweep for values other than 0, stops it for 0.
    void setShow(int show);
    int startEndInverted() const { return m_startEndInverted; }
    void setStartEndInverted(int inverted);
    float fadeOutAmount() const { return m_fadeOutAmount; }
    void setFadeOutAmount(float amount);

    float animationPhase() const { return m_sweep.phase; }
    float animationStep() const { return m_sweep.step; }
    bool isAnimating() const { return m_animation.isActive(); }

public slots:
    void changeAnimation();

signals:
    void amountOfSecondsVisibleChanged();
    void lengthOfRiseChanged();
    void baseColorChanged();
    void fadeColorChanged();
    void curveChanged();
    void positionChanged();
    void startChanged();
    void endChanged();
    void showChanged();
    void startEndInvertedChanged();
    void fadeOutAmountChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;

private:
    template <typename T> bool store(T& field, const T& value);

    QColor m_baseColor { 255, 0, 0, 255 };
    QColor m_fadeColor { 127, 0, 127, 255 };
    float m_curve = 0.505f;
    float m_start = 0.0f;
    float m_end = 0.7f;
    float m_position = 0.0f;
    RiserSweep m_sweep;
    int m_show = 0;
    int m_startEndInverted = 0;
    float m_lengthOfRise = 12.0f;
    float m_amountOfSecondsVisible = 12.0f;
    float m_fadeOutAmount = 0.0f;
    QTimer m_animation;
};
