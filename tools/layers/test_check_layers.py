#!/usr/bin/env python3
"""Cases for check_layers.py, each run on a small source tree of its own."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).with_name("check_layers.py")
SERVICES = ('#define FM_ACCOUNT_SERVICES(X) \\\n    X(FDBDatabase) \\\n    X(JXXMPP)\n'
            '#define FM_ACCOUNT_STATE(X) \\\n    X(JXServer) \\\n    X(FMSQL)\n')

# (file, its text, refused?)
CASES = [
    ("ui/A.cpp", "auto db = FDBDatabase::shared();\n", True),
    ("ui/kit/B.cpp", "auto im = JXXMPP::sharedInstance();\n", True),
    ("presentation/C.cpp", "auto db = FDBDatabase :: sharedManager ();\n", True),
    # process-wide services stay allowed
    ("ui/D.cpp", "auto c = JXConstant::sharedInstance();\n", False),
    # a name that merely ends like a listed one
    ("ui/E.cpp", "auto x = MyFDBDatabase::shared();\n", False),
    # below the screens the shared slots are the way in
    ("storage/F.cpp", "auto db = FDBDatabase::shared();\n", False),
    ("session/G.cpp", "auto im = JXXMPP::sharedInstance();\n", False),
    # a comment that names one
    ("ui/H.cpp", "int x; // not FDBDatabase::shared()\n", False),
    # the account state the session holds: the HTTP session, the queries
    ("ui/login/J.cpp", "JXServer::sharedInstance()->doLoginOK(reply, nullptr);\n", True),
    ("presentation/K.cpp", "for (auto& u : FMSQL::sharedInstance()->fetchSearchFriendsWhereLike(t)) {}\n", True),
    ("ui/L.cpp", "if (auto s = JXServer::sharedInstance(); s && s->myself) n = 1;\n", True),
    # ... reached through the session, or below the screens, it is fine
    ("ui/M.cpp", "auto me = session->profile(); auto q = session->queries();\n", False),
    ("api/N.cpp", "JXServer::sharedInstance()->doLoginOK(reply, nullptr);\n", False),
    ("session/O.cpp", "auto q = FMSQL::sharedInstance();\n", False),
    # a static helper of the class is no reach of its instance
    ("presentation/P.cpp", "auto hidden = FMSQL::searchFriendsWithHideChat();\n", False),
    # an upward include
    ("storage/I.cpp", '#include "ui/kit/FMView.h"\n', True),
    # changes are posted by the store's writes only
    ("ui/J.cpp", "FMStoreChanges::avatarChanged(id);\n", True),
    ("presentation/K.cpp", "FMChangeHub::postMessage(c, m, FMMessageUpdate::Read);\n", True),
    ("im/L.cpp", "FMChangeHub :: postConversation (id, 2);\n", True),
    ("api/M.cpp", "FMChangeHub::shared().contacts().sendNext(u);\n", True),
    ("contacts/N.cpp", "FMStoreChanges :: friendListChanged();\n", True),
    ("storage/O.cpp", "FMStoreChanges::friendListChanged();\nFMChangeHub::postContact(id, 2);\n", False),
    ("foundation/FMChanges.cpp", "void FMChangeHub::postMessage(const QString& c) {}\n", False),
    # following changes stays allowed everywhere
    ("ui/P.cpp", "auto s = FMChangeHub::shared().messages().subscribe(f);\n", False),
    ("ui/Q.cpp", "int x; // not FMStoreChanges::typing()\n", False),
    ("foundation/R.cpp", "FMChangeHub::postMessage(c, m, 1);\n", True),
    ("files/S.cpp", '#include "storage/FMStoreChanges.h"\n', True),
    # the screens follow stored data through the typed changes, not the older channels
    ("ui/BA.cpp", "FMNotification::sharedInstance()->friendListDidChangeSubject().subscribe(this, f);\n", True),
    ("presentation/BB.cpp", '#include "foundation/FMNotification.h"\n', True),
    ("presentation/BC.cpp", "c.addObserver(QString::fromLatin1(FMNotificationNames::kMessageListRefresh), this, f);\n", True),
    ("ui/BD.cpp", "c.postNotificationName(FMNotificationNames :: xmppNewMsgNotifaction, m);\n", True),
    ("ui/BE.cpp", 'c.addObserver(QStringLiteral("kFriendListRefresh"), this, f);\n', True),
    ("presentation/BF.cpp", 'c.postNotificationName("xmppShowMsgNotifaction");\n', True),
    # ... events that change no stored data may still be named there
    ("presentation/BG.cpp", "c.addObserver(QLatin1String(FMNotificationNames::kCallAnswerNotification), f);\n", False),
    ("ui/BH.cpp", 'c.postNotificationName(QStringLiteral("kAllAudioPlayerStopNotifaction"));\n', False),
    # ... and below the screens the older channels are still read
    ("contacts/BI.cpp", "FMNotification::sharedInstance()->userInfoDidChangeSubject().subscribe(this, f);\n", False),
    ("im/BJ.cpp", "c.addObserver(FMNotificationNames::kXMPPDidReceiveMessage, this, f);\n", False),
    # a comment naming one, and a type whose name merely starts alike
    ("ui/BK.cpp", "int x; // once FMNotification::userProfilePhotoChangeNotify\n", False),
    ("ui/BL.cpp", "FMNotificationInfo info; FMNotificationCenter& c = centre();\n", False),
    # below the view models nothing is shown: an alert, the overlay, a flag for it
    ("api/AJ.cpp", "FMUI::get().showAlert(text);\n", True),
    ("http/AK.cpp", "if (on) ui.hudShowLoading ();\n", True),
    ("im/AL.cpp", '#include "foundation/FMUserInterface.h"\n', True),
    ("files/AM.cpp", "api->isErrorHUD = false;\n", True),
    ("storage/AN.cpp", "void f(FMUserInterface& ui);\n", True),
    # ... but reported, and shown from the view models up
    ("api/AO.cpp", "FMReports::send(FMReport::Kind::Blacklisted);\n", False),
    ("presentation/AP.cpp", "FMUI::get().hudShowSuccess(text);\n", False),
    ("session/AQ.cpp", "FMUI::get().alertAndRelaunch(text);\n", False),
    # the interface's own definition, and a comment naming it
    ("foundation/FMUserInterface.h", "using FMUI = FMWired<FMUserInterface>;\n", False),
    ("contacts/AR.cpp", "int x; // the screens' FMUI shows it\n", False),
]

# The screens' folders stack: (files of a tree, the file:line named first, or None when clean).
FOLDER_CASES = [
    # two folders that include each other
    ({"ui/chat/A.cpp": '#include "ui/official/B.h"\n', "ui/official/B.cpp": '#include "ui/kit/K.h"\n#include "ui/chat/A.h"\n'},
     "ui/chat/A.cpp:1"),
    # a longer ring: each pair is one-way
    ({"ui/cards/A.cpp": '#include "ui/tags/T.h"\n', "ui/tags/T.cpp": '#include "ui/pickers/P.h"\n',
      "ui/pickers/P.cpp": '#include "ui/cards/C.h"\n'}, "ui/cards/A.cpp:1"),
    # ... and in a header
    ({"ui/main/M.h": '#include "ui/contacts/C.h"\n', "ui/contacts/C.cpp": '\n#include "ui/main/M.h"\n'},
     "ui/contacts/C.cpp:2"),
    # every folder on the kit, one folder on another, a folder on itself: clean
    ({"ui/chat/A.cpp": '#include "ui/kit/K.h"\n#include "ui/chat/B.h"\n', "ui/official/B.cpp": '#include "ui/chat/A.h"\n',
      "ui/kit/K.cpp": '#include "ui/kit/L.h"\n', "ui/main/M.cpp": '#include "ui/official/B.h"\n#include "ui/chat/A.h"\n'},
     None),
    # a commented-out include does not count
    ({"ui/chat/A.cpp": '// #include "ui/official/B.h"\n', "ui/official/B.cpp": '#include "ui/chat/A.h"\n'}, None),
]


def run(root):
    return subprocess.run([sys.executable, str(SCRIPT), str(root)], capture_output=True, text=True)


def write_tree(root, files):
    for name, text in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)


class CheckLayers(unittest.TestCase):
    def check(self, files, named):
        """Runs the checker on a tree of `files`: refused, naming `named` (file:line
        and the start of the message), or clean when `named` is None."""
        with tempfile.TemporaryDirectory() as tmp:
            root = pathlib.Path(tmp)
            write_tree(root, files)
            out = run(root)
            self.assertEqual(out.returncode, 1 if named else 0, out.stdout)
            if named:
                self.assertIn(f"{root / named}", out.stdout)

    def test_cases(self):
        for name, text, refused in CASES:
            with self.subTest(name=name):
                files = {"foundation/FMAccountServices.h": SERVICES, name: text}
                self.check(files, f"{name}:1:" if refused else None)

    def test_folder_cycles(self):
        for files, named in FOLDER_CASES:
            with self.subTest(files=sorted(files)):
                self.check(files, f"{named}: a cycle among the screens' folders" if named else None)


if __name__ == "__main__":
    unittest.main()
