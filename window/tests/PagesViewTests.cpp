// The pages drawn offscreen in both appearances with no QML warning (PNGs
// under test-output/window, "-2x" when run at scale 2), and the word row's
// keyboard and focus on a real window.

#include "WindowFixture.hpp"

#include "core/Vocabulary.hpp"
#include "insights/Announcer.hpp"
#include "platform/ui/Symbols.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/QmlFixture.hpp"
#include "window/AccountPage.hpp"
#include "window/DebugPage.hpp"
#include "window/LanguagesPage.hpp"
#include "window/PersonalRow.hpp"
#include "window/VocabularyPage.hpp"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace veltrin {
namespace {

// Draws the pages and sidebar rows from short QML snippets over real model objects, in light and
// dark, and checks that each picture has ink and that QML warned of nothing. A test builds its
// models, hands one to show(), which binds it as testModel and loads the snippet, then finds items
// by object name and compares them with the model. The models are mostly locals of a test while
// the windows belong to the fixture, so a test clears the windows before its models go.
// WordRowFocus adds an active window and typed keys, and checks what reaches the stored word list.
class PagesView : public testing::QmlFixture, public testing::WindowFixture {
protected:
    PagesView()
        : QmlFixture(QStringLiteral(VELTRIN_TEST_OUTPUT))
    {
    }
    // The body runs before the members and base fixtures are destroyed, so a window left open by a
    // failed ASSERT closes while the clock, announcer and engine still exist.
    ~PagesView() override { windows.clear(); }

    // Replaces the window shown before.
    QQuickItem* show(const QString& body, bool dark, QObject* model, int height = 448)
    {
        // The old window goes before testModel changes, or its live bindings would be evaluated
        // again against a model of another type.
        windows.clear();
        // Set before the load, since the snippet's bindings look testModel up as its items are
        // created.
        engine->rootContext()->setContextProperty(QStringLiteral("testModel"), model);
        // The two imports are put in front here, so a body holds only the item; its %1 becomes the
        // height, 448 unless the caller gives another.
        QQuickItem* view
            = load(QStringLiteral("import QtQuick\nimport Veltrin.Window\n") + body.arg(QString::number(height)), dark);
        if (view) {
            // Rendering one frame makes Qt Quick polish its items, and draining then runs what
            // that queued, so callers read settled sizes. A failed load skips this and returns
            // null, which the caller must check.
            view->window()->grabWindow();
            testing::drainEvents();
        }
        return view;
    }
    QString named(const QString& name) const
    {
        // A scale above 1 turns "languages" into "languages-2x", so the pictures of the two runs
        // do not overwrite each other.
        return name + (qApp->devicePixelRatio() > 1 ? QStringLiteral("-2x") : QString());
    }
    void look(QQuickItem& view, bool dark, const QString& name)
    {
        const QImage image = render(view, dark, named(name));
        // The floor of 500 inked pixels catches a blank picture; nothing is compared with a stored
        // reference.
        EXPECT_GT(inkedPixels(image), 500) << name.toStdString();
    }

    // The item named `name` among the visual children, however made.
    static QQuickItem* item(QQuickItem& root, const QString& name)
    {
        // Goes depth first and tests a child before its descendants, so the first match in that
        // order wins. The root itself is not tested, and null means no match.
        for (QQuickItem* child : root.childItems()) {
            if (child->objectName() == name)
                return child;
            if (QQuickItem* found = item(*child, name))
                return found;
        }
        return nullptr;
    }

    // The object named `name` under any of the visual children (a
    // repeater's rows are visual children only).
    static QObject* under(QQuickItem& root, const QString& name)
    {
        // At each visual child findChild searches the whole object tree below it, which also
        // reaches objects that are no visual children, such as the entries of a closed menu. Only
        // then does the walk go one visual level down.
        for (QQuickItem* child : root.childItems()) {
            if (QObject* found = child->findChild<QObject*>(name))
                return found;
            if (QObject* found = under(*child, name))
                return found;
        }
        return nullptr;
    }

    DebugPage::Holder holder(ModelState state)
    {
        // The state is captured by value, so this holder reports the same one for good. The four
        // other callbacks are stubs: one finishes at once, one answers true and two do nothing.
        return { [state] { return state; }, []() -> QCoro::Task<> { co_return; }, [] {}, [] { return true; },
            [](bool) {} };
    }

    testing::FakeClock clock;
    QuietAnnouncer announcer;
};

TEST_F(PagesView, LanguagesVocabularyAndAccountDraw)
{
    // Both settings are stored before the page models are built. The languages are one
    // comma-separated string, the words one string with a line each.
    defaults().set(SpokenLanguage::key(), u"en,de"_qs);
    defaults().set(Vocabulary::key, u"Ada Byron\nKubernetes\nVeltrin"_qs);
    LanguagesPage languages({ defaults(), catalog, [] {} });
    VocabularyPage vocabulary(defaults());
    AccountPage account({ { QUrl(u"https://veltrin.example/"_qs), [](const QString&) {}, [] {}, announcer,
                              [] { return false; }, clock },
        [] {}, [] {} });
    // The long address has to fit the 180-wide row drawn last as well as the 683-wide page. Should
    // loading the file URL raise a QML warning, the check at the end fails.
    account.setPerson(
        Components::Schemas::Account { u"u-1"_qs, u"ada.augusta.byron.lovelace@analytical-engines.example.org"_qs,
            u"Ada Byron"_qs, u"file:///etc/passwd"_qs, u"AB12cd34"_qs });
    // The same three models serve both passes, so only the appearance differs between the two sets
    // of pictures.
    for (const bool dark : { false, true }) {
        windows.clear();
        QQuickItem* view
            = show(u"LanguagesPage { width: 683; height: %1; topInset: 0; languages: testModel }"_qs, dark, &languages);
        ASSERT_NE(view, nullptr);
        look(*view, dark, u"languages"_qs);
        windows.clear();
        view = show(
            u"VocabularyPage { width: 683; height: %1; topInset: 0; vocabulary: testModel }"_qs, dark, &vocabulary);
        ASSERT_NE(view, nullptr);
        look(*view, dark, u"vocabulary"_qs);
        windows.clear();
        view = show(u"AccountPage { width: 683; height: %1; topInset: 0; account: testModel }"_qs, dark, &account);
        ASSERT_NE(view, nullptr);
        look(*view, dark, u"account"_qs);
        windows.clear();
        // The row is no page of its own, so a transparent rectangle of the same 180 width holds
        // it.
        view = show(u"Rectangle { width: 180; height: 60; color: \"transparent\"; "
                    "AccountRow { width: 180; account: testModel } }"_qs,
            dark, &account);
        ASSERT_NE(view, nullptr);
        look(*view, dark, u"account-row"_qs);
    }
    windows.clear(); // before the models
    // Warnings gather over the whole test, so this one check covers each picture above, and the
    // joined text shows in the failure.
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

TEST_F(PagesView, TheAccountPageAndTheSidebarEntryShowTheAccountsTroubleInALineOfItsOwn)
{
    AccountPage account({ { QUrl(u"https://veltrin.example/"_qs), [](const QString&) {}, [] {}, announcer,
                              [] { return false; }, clock },
        [] {}, [] {} });
    account.setPerson(Components::Schemas::Account { u"u-1"_qs, u"ada@example.org"_qs });
    const QString waiting = u"The desktop keyring is waiting for its password. Dictation works meanwhile."_qs;
    account.setStatus(waiting);
    QQuickItem* view
        = show(u"AccountPage { width: 683; height: %1; topInset: 0; account: testModel }"_qs, false, &account);
    ASSERT_NE(view, nullptr);
    QQuickItem* status = item(*view, u"accountStatus"_qs);
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->property("text").toString(), waiting);
    look(*view, false, u"account-waiting"_qs);
    // An empty status means no trouble. The line has to hide through its binding, as the page is
    // not loaded again.
    account.setStatus({});
    EXPECT_FALSE(status->isVisible());

    // The sidebar's account entry says it too, under the name.
    account.setStatus(waiting);
    // show() destroys the page's window, so `view` and `status` must not be used from here on.
    QQuickItem* row = show(u"Rectangle { width: 180; height: %1; color: \"transparent\"; "
                           "AccountRow { width: 180; account: testModel } }"_qs,
        false, &account, 120);
    ASSERT_NE(row, nullptr);
    QQuickItem* entry = item(*row, u"accountRow"_qs);
    QQuickItem* rowStatus = item(*row, u"accountRowStatus"_qs);
    ASSERT_NE(rowStatus, nullptr);
    EXPECT_TRUE(rowStatus->isVisible());
    EXPECT_EQ(rowStatus->property("text").toString(), waiting);
    EXPECT_LE(rowStatus->y() + rowStatus->height(), entry->height()) << "inside the entry";
    look(*row, false, u"account-row-waiting"_qs);
    // Taken while the line shows, since the entry shrinks as soon as the status is emptied.
    const qreal troubled = entry->height();
    account.setStatus({});
    EXPECT_FALSE(rowStatus->isVisible());
    EXPECT_LT(entry->height(), troubled) << "the entry gives the line's room back";
    windows.clear(); // before the model
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

TEST_F(PagesView, ThePersonalRowInEveryStage)
{
    // Ready comes three times, because its look depends also on the switch and on a failure, and
    // Training twice, with 0 as a case apart from 0.42. The name ends up in the picture's file
    // name, as in "personal-stalled".
    const struct {
        const char* name;
        PersonalStage::Stage stage;
        bool on;
        std::optional<QString> failure;
    } stages[] = {
        { "collecting", PersonalStage::Collecting { 1800, 3600 }, false, {} },
        { "training", PersonalStage::Training { 0.42 }, false, {} },
        { "training-unknown", PersonalStage::Training { 0 }, false, {} },
        { "downloading", PersonalStage::Downloading { 0.07 }, false, {} },
        { "preparing", PersonalStage::Preparing {}, false, {} },
        { "stalled", PersonalStage::Stalled {}, false, {} },
        { "ready-new", PersonalStage::Ready {}, false, {} },
        { "ready-on", PersonalStage::Ready {}, true, {} },
        { "ready-failure", PersonalStage::Ready {}, false, u"The personal model would not open."_qs },
        { "failed", PersonalStage::Failed {}, false, {} },
    };
    for (const bool dark : { false, true }) {
        for (const auto& s : stages) {
            // A new row for each case, so that no failure or switch position is carried over from
            // the case before.
            PersonalRow row(clock);
            row.setStage(s.stage);
            row.setReport(ModelReport { 0.10, 0.077, {}, {} });
            row.setFailure(s.failure);
            row.setNew(true);
            row.setOn(s.on);
            row.setCanSwitch(true);
            windows.clear();
            QQuickItem* view = show(u"PersonalModelRow { width: 651; row: testModel }"_qs, dark, &row);
            ASSERT_NE(view, nullptr) << s.name;
            look(*view, dark, u"personal-"_qs + QLatin1StringView(s.name));
            windows.clear(); // before its row
        }
    }
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

TEST_F(PagesView, DebugDrawsWithThePreview)
{
    keep(1);
    auto window = make();
    window->setPreviewing(true);
    // A wlroots desktop that lets no program post keys.
    SessionStatus session([] {
        return SessionStatus::Reading { u"Wayland session (XDG_SESSION_TYPE=wayland); portal: none"_qs,
            { u"keyboards"_qs, {} }, true, { {}, u"Nothing may post keys."_qs }, { u"data control"_qs, {} }, {} };
    });
    // The four model holders stand in different states (ready, downloading at 42%, downloaded and
    // missing), so one picture shows four looks of a model row. The other callbacks are stubs that
    // finish at once or give fixed answers.
    DebugPage page(DebugPage::World {
        .window = *window,
        .defaults = defaults(),
        .dataset = dataset,
        .clock = clock,
        .capture = nullptr,
        .speech = holder(ModelState::ready()),
        .speechBusy = [] { return false; },
        .removeSpeech = []() -> QCoro::Task<> { co_return; },
        .personalSwitching = [] { return false; },
        .video = holder(ModelState::downloading(0.42)),
        .videoSwitching = [] { return false; },
        .videoPersonal = [] { return false; },
        .format = holder(ModelState::downloaded()),
        .speaker = holder(ModelState::missing()),
        .recording = [] { return false; },
        .processing = [] { return false; },
        .candidates = [] { return QStringList { u"audio/v3"_qs }; },
        .settle = [] {},
        .signedIn = [] { return true; },
        .showCamera = [](bool) {},
        .drawMarks = [](Marks) {},
        .openFolder = [](const QString&) { return false; },
        .removeTree = [](QString) -> QCoro::Task<> { co_return; },
        .compiledCache = QString(),
        .session = &session,
    });
    page.openPill()->press(); // nothing opens it: its path shows
    // show() binds a single object, so the window gets a context property of its own, again before
    // the load. It stays set for both passes.
    engine->rootContext()->setContextProperty(QStringLiteral("testWindow"), window.get());
    for (const bool dark : { false, true }) {
        windows.clear();
        // A height of 1700 in place of 448 gives this long page room for its sections in one
        // picture.
        QQuickItem* view
            = show(u"DebugPage { width: 683; height: %1; topInset: 0; page: testModel; window: testWindow }"_qs, dark,
                &page, 1700);
        ASSERT_NE(view, nullptr);
        // The counts arrive some time after the page is shown and are an empty optional until
        // then, so the picture has to wait for them.
        ASSERT_TRUE(testing::waitUntil([&] { return page.counts().has_value(); }));
        view->window()->grabWindow();
        look(*view, dark, u"debug"_qs);
        // One row for the session and one for each need's back end.
        for (const auto& [row, text] :
            { std::pair { u"session"_qs, session.session() }, std::pair { u"shortcut"_qs, u"keyboards"_qs },
                std::pair { u"pasteKeys"_qs, u"None"_qs }, std::pair { u"clipboard"_qs, u"data control"_qs } }) {
            QQuickItem* shown = item(*view, row);
            ASSERT_TRUE(shown) << row.toStdString();
            EXPECT_EQ(shown->property("subtitle").toString(), text);
        }
        ASSERT_TRUE(item(*view, u"livePreview"_qs));
        QQuickItem* preview = item(*view, u"previewPicture"_qs);
        ASSERT_TRUE(preview);
        EXPECT_EQ(preview->property("cornerRadius").toDouble(), 12) << "cut to the card's corners";

        // A model's context menu: "Delete" beside its trash symbol.
        QObject* deleting = under(*view, u"deleteModel"_qs);
        ASSERT_TRUE(deleting);
        QObject* symbol = deleting->findChild<QObject*>(u"symbol"_qs);
        ASSERT_TRUE(symbol);
        EXPECT_EQ(symbol->property("text").toString(), platform::Symbols::glyph(u"trash"_qs));
        // Without this, an unknown symbol name that gave an empty glyph would match an empty text
        // and pass the line above.
        EXPECT_FALSE(symbol->property("text").toString().isEmpty());
        QObject* menu = deleting->parent();
        // The entry's parent need not be the menu itself, so this climbs until it meets one, or
        // null. The class is matched by name because QQuickMenu is a private Qt type.
        while (menu && !menu->inherits("QQuickMenu"))
            menu = menu->parent();
        ASSERT_TRUE(menu);
        QMetaObject::invokeMethod(menu, "open");
        // `opened` turns true only when the enter transition has ended, so the picture does not
        // catch a half-faded menu.
        ASSERT_TRUE(testing::waitUntil([&] { return menu->property("opened").toBool(); }));
        look(*view, dark, u"debug-model-menu"_qs);
        QMetaObject::invokeMethod(menu, "close");
        // `visible` stays true through the exit transition; waiting for it keeps the next pass
        // from destroying the window in the middle of one.
        ASSERT_TRUE(testing::waitUntil([&] { return !menu->property("visible").toBool(); }));
    }
    windows.clear();
    // With its view destroyed the page must count as hidden, though nobody told it so directly.
    EXPECT_FALSE(page.shown());
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
}

// Puts the vocabulary page in an active window with "Ada" stored, and drives it by object name:
// "adding" is the row for a new word, "word-Ada" the row of a stored one.
class WordRowFocus : public PagesView {
protected:
    QQuickItem* field(const QString& row) const
    {
        // Looked up anew on each call, since a change to the words may rebuild the rows. A missing
        // row gives null, so a test can poll for one; text() and focus() need the row to exist.
        QQuickItem* found = item(*view, row);
        return found ? found->findChild<QQuickItem*>(u"field"_qs) : nullptr;
    }
    QString text(const QString& row) const { return field(row)->property("text").toString(); }
    void focus(const QString& row)
    {
        QQuickItem* f = field(row);
        f->forceActiveFocus();
        // A failed ASSERT leaves only this helper, not the test that called it, so the test would
        // go on typing without the focus.
        ASSERT_TRUE(testing::waitUntil([&] { return f->hasActiveFocus(); }));
    }
    void type(const char* text)
    {
        // The keys go to the window, which passes them to the item with active focus, so a test
        // must focus a field first.
        for (const char* c = text; *c; ++c)
            QTest::keyClick(view->window(), *c);
    }
    void press(Qt::Key key) { QTest::keyClick(view->window(), key); }
    std::optional<QString> stored() { return defaults().string(Vocabulary::key); }

    void SetUp() override
    {
        defaults().set(Vocabulary::key, u"Ada"_qs);
        vocabulary = std::make_unique<VocabularyPage>(defaults());
        view = show(u"VocabularyPage { width: 683; height: %1; topInset: 0; vocabulary: testModel }"_qs, false,
            vocabulary.get());
        ASSERT_NE(view, nullptr);
        // An item has active focus only in an active window, so without this focus() would time
        // out.
        view->window()->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view->window()));
    }

    void TearDown() override { windows.clear(); } // before the model

    std::unique_ptr<VocabularyPage> vocabulary;
    // Owned by the window, so it dangles once TearDown has cleared the windows.
    QQuickItem* view = nullptr;
};

TEST_F(WordRowFocus, ReturnAddsAndClearsAndARefusalKeepsTheText)
{
    focus(u"adding"_qs);
    type("Byron");
    press(Qt::Key_Return);
    EXPECT_EQ(stored(), u"Ada\nByron"_qs);
    EXPECT_EQ(text(u"adding"_qs), QString());
    type("Ada");
    // "Ada" is already in the list, so this commit is refused: the store stays as it was and the
    // field keeps its text, where "Byron" was taken and cleared.
    press(Qt::Key_Return);
    EXPECT_EQ(stored(), u"Ada\nByron"_qs);
    EXPECT_EQ(text(u"adding"_qs), u"Ada"_qs); // refused, kept
    EXPECT_TRUE(field(u"adding"_qs)->hasActiveFocus());
}

TEST_F(WordRowFocus, PlusOnAnEmptyFieldFocusesItAndWithTextCommits)
{
    QQuickItem* plus = item(*view, u"adding"_qs)->findChild<QQuickItem*>(u"plus"_qs);
    ASSERT_NE(plus, nullptr);
    // The click needs window coordinates, so the button's centre is mapped to the scene. The point
    // is used again for the second click.
    const QPoint centre = plus->mapToScene(QPointF(plus->width() / 2, plus->height() / 2)).toPoint();
    QTest::mouseClick(view->window(), Qt::LeftButton, {}, centre);
    ASSERT_TRUE(testing::waitUntil([&] { return field(u"adding"_qs)->hasActiveFocus(); }));
    EXPECT_EQ(stored(), u"Ada"_qs);
    type("Cleo");
    QTest::mouseClick(view->window(), Qt::LeftButton, {}, centre);
    EXPECT_EQ(stored(), u"Ada\nCleo"_qs);
    EXPECT_EQ(text(u"adding"_qs), QString());
}

TEST_F(WordRowFocus, LosingFocusCommitsAndARowBeingEditedKeepsItsText)
{
    focus(u"adding"_qs);
    type("Byron");
    // Moving the focus is the commit here; Return is not pressed.
    focus(u"word-Ada"_qs); // the adding row loses focus
    EXPECT_EQ(stored(), u"Ada\nByron"_qs);
    // While "Ada" is edited, another row changes: "Ada" keeps its text and focus.
    type("x");
    // Goes through the model and not the page, as a change from elsewhere would. Draining the
    // events then lets the view follow before the row is looked up again.
    vocabulary->remove(u"Byron"_qs);
    testing::drainEvents();
    ASSERT_NE(field(u"word-Ada"_qs), nullptr);
    EXPECT_TRUE(field(u"word-Ada"_qs)->hasActiveFocus());
    EXPECT_EQ(text(u"word-Ada"_qs), u"Adax"_qs);
    press(Qt::Key_Return);
    // The edited text replaces "Ada" in its place, and "Byron" does not come back with it.
    EXPECT_EQ(stored(), u"Adax"_qs);
}

TEST_F(WordRowFocus, DeleteRemovesTheWord)
{
    // Writes past the model, straight to the settings, so the new row appears only after the
    // change has been noticed; hence the wait.
    defaults().set(Vocabulary::key, u"Ada\nByron"_qs);
    ASSERT_TRUE(testing::waitUntil([&] { return field(u"word-Byron"_qs) != nullptr; }));
    QObject* menuItem = item(*view, u"word-Byron"_qs)->findChild<QObject*>(u"delete"_qs);
    ASSERT_NE(menuItem, nullptr);
    // Raises the menu entry's signal directly, so the menu need not be opened or clicked.
    QMetaObject::invokeMethod(menuItem, "triggered");
    EXPECT_EQ(stored(), u"Ada"_qs);
}

} // namespace
} // namespace veltrin
