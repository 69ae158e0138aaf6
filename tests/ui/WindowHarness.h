#pragma once

// What the tests of the real windows share: running the window thread's events until a
// condition holds, heartbeats as bridges send them, message boxes recorded and answered,
// the main window on a PC of a test network, and simulated bridges.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <array>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "app/MainWindow.h"
#include "core/CanUdpLink.h"
#include "transport/codec/DatagramCodec.h"
#include "app/DialogTemplates.h"
#include "app/MainWindowControls.h"
#include "support/BridgeMessages.h"
#include "support/NetLab.h"
#include "ui/QtDialog.h"
#include "support/RecordingLoader.h"
#include "settings/RegistryFile.h"
#include "support/SimulatedBridges.h"
#include "support/SpawnedProcess.h"

namespace orvanel::test {

// Runs the window thread's events until the condition holds or the bound runs out.
template <typename Condition>
bool ProcessUntil(Condition condition, std::chrono::milliseconds bound = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The controls with IDs in the order the focus visits them from the first tab stop, beside
// the template's tab stops in template order; the two are equal when the tab order follows
// the template.
inline std::pair<std::vector<int>, std::vector<int>> FocusChain(QtDialog& dialog,
                                                                const DialogTemplate& dialogTemplate) {
    std::vector<int> tabStops;
    for (const auto& c : dialogTemplate.controls)
        if ((c.style & kTabStop) && c.id != kNoId) tabStops.push_back(c.id);
    std::map<QWidget*, int> ids;
    for (int id : tabStops) ids[dialog.control(id)] = id;
    std::vector<int> chain;
    QWidget* widget = dialog.control(tabStops.front());
    for (int step = 0; step < 500 && chain.size() < tabStops.size(); ++step) {
        for (QWidget* w = widget; w && w != &dialog; w = w->parentWidget()) {
            const auto found = ids.find(w);
            if (found != ids.end() && (chain.empty() || chain.back() != found->second)) {
                chain.push_back(found->second);
                break;
            }
        }
        widget = widget->nextInFocusChain();
    }
    return {chain, tabStops};
}

inline std::string MakeFolder() {
    char pattern[] = "/tmp/orvanel-ui-XXXXXX";
    return mkdtemp(pattern);
}

// Records every message box that opens modally and answers it: with the next queued
// answer, else with No when it has one, else with OK. With `answerWhen` set, a box is
// answered once that condition holds, asked at every tick while the box is open so a test can
// change the world behind it, or after a bound.
class MessageBoxes {
public:
    struct Box {
        QString title, text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton defaultButton;
    };

    MessageBoxes() {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Answer(); });
        timer_.start(5);
    }
    QStringList Texts() const {
        QStringList texts;
        for (const Box& box : seen) texts << box.text;
        return texts;
    }
    // The box open now, if any.
    static QMessageBox* Open() { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); }

    QList<Box> seen;
    std::deque<QMessageBox::StandardButton> answers;
    std::function<bool()> answerWhen;

private:
    void Answer() {
        QMessageBox* box = Open();
        if (!box || box == answered_) return;
        if (box != waitingFor_) {
            waitingFor_ = box;
            waitingSince_ = std::chrono::steady_clock::now();
        }
        if (answerWhen && !answerWhen() &&
            std::chrono::steady_clock::now() - waitingSince_ < std::chrono::seconds(10))
            return;
        seen << Box{box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                    box->standardButton(box->defaultButton())};
        QMessageBox::StandardButton answer = box->button(QMessageBox::No) ? QMessageBox::No : QMessageBox::Ok;
        if (!answers.empty()) {
            answer = answers.front();
            answers.pop_front();
        }
        answered_ = box;
        box->button(answer)->click();
    }

    QTimer timer_;
    // Boxes live on the stack, so a later one may have an earlier one's address.
    QPointer<QMessageBox> answered_;
    QPointer<QMessageBox> waitingFor_;
    std::chrono::steady_clock::time_point waitingSince_;
};

// The real main window on a PC of a test network, with a settings file of its own. The
// derived fixture builds the network; the test opens the window.
class MainWindowInLab : public testing::Test {
protected:
    ~MainWindowInLab() override {
        if (dialog && dialog->isVisible()) logic->OnCancel();
        dialog.reset();
        logic.reset();
        std::filesystem::remove_all(folder);
    }
    void Open() {
        dialog = std::make_unique<QtDialog>(MainWindowTemplate(), *logic);
        dialog->Initialize();
        dialog->show();
    }
    // Runs what was posted to the window so far, so the list box shows the list as it is.
    void Settle() {
        bool ran = false;
        dialog->Post([&ran] { ran = true; });
        ASSERT_TRUE(ProcessUntil([&ran] { return ran; }));
    }
    QListWidget* list() const { return qobject_cast<QListWidget*>(dialog->control(kBridgeList)); }
    QStringList Lines() const {
        QStringList lines;
        for (int i = 0; i < list()->count(); ++i) lines << list()->item(i)->text();
        return lines;
    }
    // Waits until the list holds `count` bridges, then selects the one with this MAC.
    void Select(const QString& mac, int count = 1) {
        Settle();
        ASSERT_TRUE(ProcessUntil([&] { return list()->count() == count; }));
        const int row = static_cast<int>(Lines().indexOf(QRegularExpression("MAC: " + mac + ".*")));
        ASSERT_GE(row, 0) << mac.toStdString();
        list()->setCurrentRow(row);
    }
    // Selects and waits for the bridge's static-IP reply.
    void SelectAndRead(const QString& mac, int count = 1) {
        Select(mac, count);
        ASSERT_TRUE(ProcessUntil([&] { return dialog->IsEnabled(kStaticIpCheck); }));
    }
    void Click(int id, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::mouseClick(qobject_cast<QAbstractButton*>(dialog->control(id)), Qt::LeftButton, modifiers);
    }
    std::string SettingsText() const {
        std::ifstream file(folder + "/Orvanel.reg");
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    NetLab lab;
    NetNamespace& pc = lab.AddHost();
    ScopedNetns inPc{pc};
    std::string folder = MakeFolder();
    RegistryFile store{folder + "/Orvanel.reg"};
    RecordingLoader loader;
    BridgeCore core{store, MakeCanUdpLink};
    std::unique_ptr<MainWindow> logic = std::make_unique<MainWindow>(store, core, loader);
    std::unique_ptr<QtDialog> dialog;
};

// The PC (198.51.100.1) with one link to a host of bridges (198.51.100.2 to .9).
class BridgesOnOneLink : public MainWindowInLab {
protected:
    BridgesOnOneLink() {
        lab.Link(pc, "198.51.100.1/24", bridgesHost, "198.51.100.2/24");
        for (int i = 3; i <= 9; ++i) bridgesHost.Ip("addr add 198.51.100." + std::to_string(i) + "/24 dev vb0");
        lab.WaitForCarriers();
    }

    NetNamespace& bridgesHost = lab.AddHost();
};

}  // namespace orvanel::test
