#pragma once
// A main window talking to a LoopbackServer, for tests that check what goes
// over the wire and which sounds play.
#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QStringList>
#include <functional>

#include "app/RadioGroup.h"
#include "platform/ClientSocket.h"
#include "support/FormFixture.h"
#include "support/LoopbackServer.h"
#include "support/WaitFor.h"

class ConnectedForm {
public:
    // Creates and shows the window and points it at the server; chat mode,
    // CR LF, no echo, no auto reconnect.
    TClientForm& Start(const QString& user = QStringLiteral("Tom")) { return h.StartForPeer(server.portText(), user); }

    // Connects; in chat mode also waits for the log-on line. Then the client's
    // sends are looked at from here on.
    bool Connect() {
        TClientForm& f = h.form();
        const bool chat = !f.TelNetChk->isChecked();
        f.ConnectBtnClick();
        if (f.CliSocket->State() != SocketState::wsConnected || !server.WaitForClients(1)) return false;
        if (chat && !server.WaitForText(0, ".LOGON:")) return false;
        return true;
    }

    // What the window sent while `act` ran. A marker line sent afterwards
    // through the same path is waited for; what came before its line returns.
    QByteArray SentDuring(const std::function<void()>& act) {
        TClientForm& f = h.form();
        const qsizetype mark = server.Received(0).size();
        act();
        static const QByteArray kMarker = "~sync~";
        f.SendLine(kMarker);
        const QByteArray term = f.TermMode == 1 ? "\r" : f.TermMode == 2 ? "<EOR>" : "\r\n";
        qsizetype at = -1;
        const bool arrived = WaitFor([&] {
            const QByteArray all = server.Received(0);
            at = all.indexOf(kMarker, mark);
            return at >= 0 && all.indexOf(term, at) >= 0;
        });
        if (!arrived) return "<marker line never arrived>";
        const QByteArray sent = server.Received(0).mid(mark, at - mark);
        const qsizetype lineEnd = sent.lastIndexOf(term);
        return lineEnd < 0 ? QByteArray() : sent.left(lineEnd + term.size());
    }

    // The sound events played so far, by name: a sound file by its base name,
    // a tone by the size of its image (each event tone has its own length).
    QStringList Sounds() const {
        QStringList names;
        for (const RecordingSound::Call& c : h.sound.calls) {
            if (c.isFile) {
                names << QFileInfo(c.path).completeBaseName();
                continue;
            }
            switch (c.image.size()) {
            case 751: names << QStringLiteral("Connect"); break;
            case 1148: names << QStringLiteral("Logon"); break;
            case 2251: names << QStringLiteral("Beep"); break;
            case 5558: names << QStringLiteral("Alert"); break;
            case 244: names << QStringLiteral("Chirp"); break;
            case 597: names << QStringLiteral("Disconnect"); break;
            default: names << QStringLiteral("tone of %1 bytes").arg(c.image.size());
            }
        }
        return names;
    }

    TClientForm& form() { return h.form(); }

    LoopbackServer server;
    FormHarness h;
};
