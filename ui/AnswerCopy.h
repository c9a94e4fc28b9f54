// The answer copied in one step: Ctrl+C on a result list and a right-click
// menu on the lists and the code and address fields of a mode, putting the
// code and the address as written on an envelope on the clipboard and the
// primary selection.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

class QLineEdit;
class QListWidget;
class QMenu;

struct CopiedAnswer {
    QString code; // 100-0001
    QString address; // without the list's notes
};

// A code and an address as the list records it (code page 932).
CopiedAnswer answerOf(std::int32_t zip, std::string_view cp932Address);
// The same of a hit line of the free-text search.
CopiedAnswer answerOfHit(std::string_view hitLine);

class AnswerCopy : public QObject {
public:
    using Chosen = std::function<std::optional<CopiedAnswer>()>;
    using All = std::function<std::vector<CopiedAnswer>()>;

    // `chosen`: the answer chosen in the mode, if any; `all`, when given: every
    // answer listed, for すべてコピー.
    AnswerCopy(QObject* parent, Chosen chosen, All all = {});

    // Ctrl+C copies the chosen answer; the menu adds すべてコピー when `all` is given.
    void onList(QListWidget* list);
    // The menu after the field's own.
    void onField(QLineEdit* field);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addActions(QMenu* menu, bool withAll) const;

    const Chosen chosen;
    const All all;
};
