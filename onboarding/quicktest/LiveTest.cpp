/*
 * Connects the quick test, the dictation and the live camera picture. Dictation signals change the
 * test's state, and changes in either are passed on as lineChanged, on which the view reads
 * phrase() and phase() again; both are worked out on demand. Separately, setPicture() decides
 * where mouth readings go, and refeed() decides whether camera frames reach the tracker at all.
 */
#include "onboarding/quicktest/LiveTest.hpp"

#include "dictation/Capture.hpp"
#include "onboarding/LiveFace.hpp"
#include "onboarding/quicktest/QuickTest.hpp"

#include <QQuickWindow>

namespace veltrin {

LiveTest::LiveTest(
    QuickTest& test, Dictation& dictation, Capture& camera, QString key, FaceTracker::Models models, QObject* parent)
    : QObject(parent)
    , m_test(test)
    , m_dictation(dictation)
    , m_camera(camera)
    , m_key(std::move(key))
    , m_tracker(std::make_shared<FaceTracker>(std::move(models)))
{
    connect(&m_dictation, &Dictation::isRecordingChanged, this, [this] {
        // Only the start of a recording clears the wrong outcome; its end leaves it alone.
        if (m_dictation.isRecording())
            m_test.setWrong(std::nullopt);
    });
    connect(&m_dictation, &Dictation::answerChanged, this, [this] {
        // hear() stands before the check of `passed`, so the test hears an answer even when no
        // callback is joined.
        if (const auto& answer = m_dictation.answer(); answer && m_test.hear(*answer) && passed)
            passed();
    });
    for (const auto signal :
        { &Dictation::isRecordingChanged, &Dictation::isProcessingChanged, &Dictation::jobChanged })
        connect(&m_dictation, signal, this, &LiveTest::lineChanged);
    for (const auto signal : { &QuickTest::phrasesChanged, &QuickTest::rightsChanged, &QuickTest::wrongChanged,
             &QuickTest::shownChanged, &QuickTest::openedChanged })
        connect(&m_test, signal, this, &LiveTest::lineChanged);
    connect(&m_test, &QuickTest::shownChanged, this, &LiveTest::shownChanged);
}

LiveTest::~LiveTest()
{
    // The sink goes first. A frame still being handled may keep the tracker alive, so its reader
    // is cleared as well.
    setFeeding(false);
    m_tracker->setOnRead({});
}

TakeLine::Phase LiveTest::phase(const QuickTest& test, const Dictation& dictation)
{
    using Kind = TakeLine::Kind;
    const int shown = test.shown();
    if (shown >= 0 && shown < test.rights().size())
        return { Kind::right, test.rights()[shown] };
    if (dictation.isRecording())
        return { Kind::listening, {} };
    // With opened() at 3, job 3 is from before the run and does not count, while job 4 shows as
    // listening.
    if (dictation.isProcessing() && test.opened() < dictation.job())
        return { Kind::listening, {} };
    if (!test.wrong())
        return { Kind::idle, {} };
    if (const auto* words = std::get_if<Dictation::Words>(&*test.wrong()); words && !words->text.isEmpty())
        return { Kind::wrong, words->text };
    return { Kind::missed, {} };
}

QString LiveTest::phrase() const
{
    const int shown = m_test.shown();
    return shown >= 0 && shown < m_test.phrases().size() ? m_test.phrases()[shown] : QString();
}

int LiveTest::shown() const
{
    return m_test.shown();
}

QObject* LiveTest::picture() const
{
    return m_picture.data();
}

void LiveTest::setPicture(QObject* picture)
{
    // Any other kind of object becomes null here and ends the feeding like no picture.
    auto* live = qobject_cast<LiveFacePicture*>(picture);
    if (m_picture == live)
        return;
    if (m_picture)
        disconnect(m_picture, nullptr, this, nullptr);
    m_picture = live;
    m_pictureItem = live;
    // Set before refeed(), so a newly started feed already reports to this picture.
    m_tracker->setOnRead([picture = QPointer<LiveFacePicture>(live)](const MouthPose& pose, bool sees) {
        if (picture)
            picture->read(pose, sees);
    });
    if (live) {
        connect(live, &QQuickItem::windowChanged, this, &LiveTest::refeed);
        // QPointers are already null when destroyed is emitted, so refeed() finds no item and
        // stops the feed.
        connect(live, &QObject::destroyed, this, &LiveTest::refeed);
    }
    Q_EMIT pictureChanged();
    refeed();
}

void LiveTest::refeed()
{
    setFeeding(m_pictureItem && m_pictureItem->window());
}

void LiveTest::setFeeding(bool feeding)
{
    // The sink knows only the tracker, so changing pictures or windows while feeding needs no new
    // sink.
    if (m_feeding == feeding)
        return;
    m_feeding = feeding;
    if (!feeding) {
        m_camera.feed({});
        return;
    }
    // Captures the shared tracker and not `this`, because it runs on the frame queue and may
    // outlast this object.
    m_camera.feed(
        [tracker = m_tracker](const platform::CameraFrame& frame) { tracker->take(frame.frame, frame.at.seconds()); });
}

void LiveTest::lineStood()
{
    m_test.advance();
}

} // namespace veltrin
