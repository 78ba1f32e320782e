#pragma once
// The models of the main window's pages beyond the frame and Settings, made
// by the application with each MainWindow and owned by it (children), so
// the views of one showing of the pages read one set.
// Main thread.

#include "window/AccountPage.hpp"
#include "window/DebugPage.hpp"
#include "window/LanguagesPage.hpp"
#include "window/PersonalSection.hpp"
#include "window/VocabularyPage.hpp"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace veltrin {

class WindowPages final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application")
    Q_PROPERTY(veltrin::LanguagesPage* languages READ languages CONSTANT)
    Q_PROPERTY(veltrin::VocabularyPage* vocabulary READ vocabulary CONSTANT)
    Q_PROPERTY(veltrin::DebugPage* debug READ debug CONSTANT)
    Q_PROPERTY(veltrin::AccountPage* account READ account CONSTANT)
    // The personal-model section; may be none (a window without one).
    Q_PROPERTY(veltrin::PersonalSection* personal READ personal CONSTANT)

public:
    struct Pages {
        LanguagesPage* languages;
        VocabularyPage* vocabulary;
        DebugPage* debug;
        AccountPage* account;
        PersonalSection* personal; // may be null
    };

    // Takes the pages as its children.
    explicit WindowPages(Pages pages, QObject* parent = nullptr);

    [[nodiscard]] LanguagesPage* languages() const { return m_pages.languages; }
    [[nodiscard]] VocabularyPage* vocabulary() const { return m_pages.vocabulary; }
    [[nodiscard]] DebugPage* debug() const { return m_pages.debug; }
    [[nodiscard]] AccountPage* account() const { return m_pages.account; }
    [[nodiscard]] PersonalSection* personal() const { return m_pages.personal; }

private:
    Pages m_pages;
};

} // namespace veltrin
