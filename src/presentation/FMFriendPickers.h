#pragma once

#include "presentation/FMRowModel.h"

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class FMUserModel;

// One row of a friend picker's list: the person, the name shown and
// whether its check mark is drawn (the chosen pane draws none).
struct FMPickRow {
    QString userId;
    QString name;
    bool ticked = false;
    bool showTick = true;
    bool operator==(const FMPickRow&) const = default;
};
Q_DECLARE_METATYPE(FMPickRow)

namespace FMPickerSearch {
// The lower-cased pinyin of a text, worked out once per text and kept.
QString pinyinOf(const QString& text);
// The search rule of the pickers: nickname, remark, or the lower-cased
// pinyin of either contains the lower-cased text (exact characters).
bool matches(const FMUserModel& user, const QString& loweredText);
// The stored ordinary friends, newest first.
QList<std::shared_ptr<FMUserModel>> storedFriends();
} // namespace FMPickerSearch

// The multiple friend picker's rules without a screen: the candidates (the
// stored friends or the opener's list), the ids that are required, ignored
// and chosen in advance, the search, the choice and the secret-group key
// rule. The choice is a set of user ids: a search only filters the list, it
// never drops a choice, and the result is built from the chosen ids over all
// candidates in their order.
class FMMultipleFriendPick : public QObject {
    Q_OBJECT
public:
    using Users = QList<std::shared_ptr<FMUserModel>>;
    struct Options {
        QStringList required; // chosen and fixed
        QStringList ignored;  // left out unless required
        QStringList defaults; // chosen at first, may be unchosen
        bool secret = false;  // only candidates with a known key may be chosen
        bool inGroup = false; // rows show the in-group names
        std::optional<Users> candidates; // none: the stored friends
    };
    enum Outcome { Toggled, Fixed, FetchingKey, NoKey, Ignored };

    static constexpr int kRowHeight = 50;

    explicit FMMultipleFriendPick(Options options, QObject* parent = nullptr);

    // Reads the candidates and starts the choice from the required and
    // default ids.
    void load();
    void setSearchText(const QString& text);
    QString searchText() const { return m_search; }

    // A click on a row of the left list.
    Outcome clickRow(int row);
    Outcome clickUser(const QString& userId) { return click(userId, true); }

    Users chosen() const;
    QStringList chosenIds() const;
    bool isChosen(const QString& userId) const { return m_chosen.contains(userId); }
    QString counterText() const;
    const Users& candidates() const { return m_candidates; }
    bool isFetching() const { return !m_fetching.isEmpty(); }

    FMRowListModel<FMPickRow>* listModel() const { return m_list; }
    FMRowListModel<FMPickRow>* chosenModel() const { return m_chosenList; }

    // The row name of a candidate (in-group name in a group).
    QString nameOf(const FMUserModel& user) const;

Q_SIGNALS:
    void changed();
    // A transient text to show ("此用户不能进入私密群组").
    void refused(const QString& text);

private:
    // What the search and the rows need of a candidate, worked out once per
    // load so a keystroke neither transliterates nor copies names.
    struct Entry {
        QString name;
        QString nick;
        QString remark;
        QString nickKey;
        QString remarkKey;
    };
    // The candidates (by index) matching one lower-cased text. Each level
    // extends the text of the one below, so typing narrows from the last
    // level and deleting steps back to a level already worked out.
    struct Level {
        QString lowered;
        QList<int> hits;
    };

    Outcome click(const QString& userId, bool mayFetch);
    void toggle(const QString& userId);
    void rebuild();
    void filter();
    void showHits(bool force);
    void showChosen();
    std::shared_ptr<FMUserModel> candidate(const QString& userId) const;
    static bool entryMatches(const Entry& entry, const QString& lowered);

    Options m_options;
    Users m_candidates;
    QList<Entry> m_entries;
    QHash<QString, int> m_indexOf;
    QList<Level> m_levels;
    QList<int> m_shown; // the candidates the left list shows, in order
    QSet<QString> m_chosen;
    QSet<QString> m_fetching;
    QString m_search;
    FMRowListModel<FMPickRow>* m_list = nullptr;
    FMRowListModel<FMPickRow>* m_chosenList = nullptr;
};

// The single friend picker's rules: the friends whose nickname holds the
// search text (the store's escaped LIKE), one chosen friend kept by user id
// across reloads and dropped once a reload no longer lists it. With a list
// of its own (the window form) it filters that list like the multiple
// picker instead.
class FMSingleFriendPick : public QObject {
    Q_OBJECT
public:
    using Users = QList<std::shared_ptr<FMUserModel>>;
    static constexpr int kRowHeight = 50;

    explicit FMSingleFriendPick(QObject* parent = nullptr);

    void setSearchText(const QString& text);
    QString searchText() const { return m_search; }
    void reload();
    // The window form's own list, filtered by the search text.
    void setUsers(const Users& users);

    void selectRow(int row);
    QString selectedId() const { return m_selected; }
    // The chosen friend, or null with the text to show.
    std::shared_ptr<FMUserModel> confirm(QString* refusal) const;
    const Users& rows() const { return m_rows; }
    FMRowListModel<FMPickRow>* model() const { return m_model; }

private:
    void show(Users rows);

    QString m_search;
    QString m_selected;
    std::optional<Users> m_users;
    Users m_rows;
    FMRowListModel<FMPickRow>* m_model = nullptr;
};

// The older member picker's ticks: by user id, so a row scrolled away and
// back shows its tick again; the ticked records in the order ticked.
class FMSelectUserTicks {
public:
    void setTicked(const QString& userId, bool on, const std::shared_ptr<FMUserModel>& user);
    bool isTicked(const QString& userId) const;
    QList<std::shared_ptr<FMUserModel>> ticked() const { return m_ticked; }
    void preset(const QList<std::shared_ptr<FMUserModel>>& users) { m_ticked = users; }
    // Meeting invitations: 120 audio, 115 video.
    static int meetingMessageType(bool isAudioMeeting) { return isAudioMeeting ? 120 : 115; }

private:
    QList<std::shared_ptr<FMUserModel>> m_ticked;
};
