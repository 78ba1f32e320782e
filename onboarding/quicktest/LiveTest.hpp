#pragma once
// The model of the quick test's picture: the user's live mouth with the
// phrase line over it. It drives the test: every new answer of the dictation
// is heard by the test (a pass calls `passed`, once), a new recording clears
// the test's wrong outcome, and the line's `stood` advances the test. What
// the line shows (the phrase on show, its phase) follows the test and the
// dictation state on every change; none of this fires on creation.
//
// The live picture's wiring: one face tracker over the given models, held
// in a shared pointer that the camera sink captures (a frame the capture is
// still handing over keeps it alive). Every reading goes to the picture the
// view placed (held weakly). The sink is set once that picture is in a
// window and removed when it leaves its window or goes, or when this model
// goes; the tracker is let go only after that.
//
// Main thread only; the sink runs on the capture's frame queue.

#include "dictation/Dictation.hpp"
#include "lipreading/FaceTracker.hpp"
#include "onboarding/quicktest/TakeLine.hpp"

#include <QColor>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace veltrin {

class Capture;
class LiveFacePicture;
class QuickTest;

class LiveTest : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the onboarding")
    Q_PROPERTY(QString phrase READ phrase NOTIFY lineChanged)
    Q_PROPERTY(veltrin::TakeLine::Kind phase READ phaseKind NOTIFY lineChanged)
    Q_PROPERTY(QString phaseText READ phaseText NOTIFY lineChanged)
    Q_PROPERTY(int shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(QString key READ key CONSTANT)
    Q_PROPERTY(QObject* picture READ picture WRITE setPicture NOTIFY pictureChanged)

public:
    // `key` is the shortcut's display text.
    LiveTest(QuickTest& test, Dictation& dictation, Capture& camera, QString key, FaceTracker::Models models,
        QObject* parent = nullptr);
    ~LiveTest() override;

    // The rules of what the line shows, first that applies: the phrase on
    // show was answered (right), a take is recorded or a take after the
    // run's start is processed (listening), the last take was heard wrong
    // with words (wrong) or without (missed), else idle.
    [[nodiscard]] static TakeLine::Phase phase(const QuickTest& test, const Dictation& dictation);

    [[nodiscard]] QString phrase() const;
    [[nodiscard]] TakeLine::Phase phase() const { return phase(m_test, m_dictation); }
    [[nodiscard]] TakeLine::Kind phaseKind() const { return phase().kind; }
    [[nodiscard]] QString phaseText() const { return phase().text; }
    [[nodiscard]] int shown() const;
    [[nodiscard]] const QString& key() const { return m_key; }

    [[nodiscard]] QObject* picture() const;
    // The live picture the view placed (a LiveFacePicture), or null.
    void setPicture(QObject* picture);
    // Whether the camera sink is set now.
    [[nodiscard]] bool isFeeding() const { return m_feeding; }

    // The line played its right answer: moves the test on.
    Q_INVOKABLE void lineStood();

    // Called once for every take that passed: the success feedback, joined
    // by the onboarding.
    std::function<void()> passed;

Q_SIGNALS:
    void lineChanged();
    void shownChanged();
    void pictureChanged();

private:
    void refeed();
    void setFeeding(bool feeding);

    QuickTest& m_test;
    Dictation& m_dictation;
    Capture& m_camera;
    QString m_key;
    std::shared_ptr<FaceTracker> m_tracker;
    QPointer<LiveFacePicture> m_picture;
    // The same item, read as an item: its window may change while it is
    // destroyed, after the picture's own part has gone.
    QPointer<QQuickItem> m_pictureItem;
    QMetaObject::Connection m_windowWatch;
    bool m_feeding = false;
};

} // namespace veltrin
