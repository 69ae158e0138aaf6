/*
 * Stands in for a real window so that a test can drive window logic and look at the outcome.
 * Setters write into a record per control id, and the matching getters read that record back;
 * calls with no getter leave their trace in public members that the test reads. Input goes the
 * other way: the test fills the answers, the chosen file or the shift state before the logic asks.
 * Nothing happens by itself: timers do not fire, watched descriptors are not polled, and posted
 * tasks wait for RunPosted.
 */
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "window/Window.h"

namespace orvanel::test {

// A window without a toolkit: it keeps what the logic sets, records message boxes and
// answers them from a queue, runs posted tasks when asked, and knows its placement.
class FakeWindow : public Window {
public:
    // One ShowMessage call as it was made, kept in call order whatever answer it got.
    struct Message {
        std::string text, title;
        MessageIcon icon;
        MessageButtons buttons;
    };

    // Writing through operator[] creates the control on first use, so no id has to be declared
    // beforehand.
    void SetText(int id, const std::string& text) override { controls_[id].text = text; }
    std::string Text(int id) const override { return Find(id).text; }
    void Enable(int id, bool enable) override { controls_[id].enabled = enable; }
    bool IsEnabled(int id) const override { return Find(id).enabled; }
    void Show(int id, bool show) override { controls_[id].visible = show; }
    void SetChecked(int id, bool checked) override { controls_[id].checked = checked; }
    bool IsChecked(int id) const override { return Find(id).checked; }
    void SetAddress(int id, std::optional<uint32_t> address) override { controls_[id].address = address; }
    std::optional<uint32_t> Address(int id) const override { return Find(id).address; }
    void SetLineHeight(int id, int pixels) override { lineHeights[id] = pixels; }
    void InsertLine(int id, int index, const std::string& text) override {
        auto& lines = controls_[id].lines;
        // A negative index appends; otherwise the text goes before the line now at that index,
        // which must not exceed the line count. With lines a and b, index 1 gives a, x, b and
        // index -1 gives a, b, x.
        lines.insert(index < 0 ? lines.end() : lines.begin() + index, text);
    }
    void DeleteLine(int id, int index) override {
        auto& lines = controls_[id].lines;
        // The index must name an existing line, since erase does not check it; LineText, by
        // contrast, throws std::out_of_range for a bad one.
        lines.erase(lines.begin() + index);
    }
    int LineCount(int id) const override { return static_cast<int>(Find(id).lines.size()); }
    std::string LineText(int id, int index) const override { return Find(id).lines.at(index); }
    int Selection(int id) const override { return Find(id).selection; }
    // Stored as given, without a check against the lines; inserting or deleting lines does not
    // move it.
    void Select(int id, int index) override { controls_[id].selection = index; }
    void SetProgressRange(int id, int maximum) override { progressRanges[id] = maximum; }
    void SetProgressPosition(int id, int position) override { progressPositions[id] = position; }
    void AddMenuItem(int command, const std::string& text) override { menu.emplace_back(command, text); }
    bool IsShiftHeld() const override { return shiftHeld; }
    MessageResult ShowMessage(const std::string& text, const std::string& title, MessageIcon icon,
                              MessageButtons buttons) override {
        messages.push_back({text, title, icon, buttons});
        // With no answer queued, a yes/no box is answered Yes and any other box Ok. A queued
        // answer is returned whatever buttons the box has, so a test must queue answers in the
        // order the boxes appear.
        if (answers.empty()) return buttons == MessageButtons::YesNo ? MessageResult::Yes : MessageResult::Ok;
        const MessageResult answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // Returns at once with only the id noted, so the caller goes on as if the dialog had already
    // closed.
    void RunModal(const DialogTemplate& dialog) override { modalDialogs.push_back(dialog.id); }
    std::optional<std::string> ChooseFileToOpen(const std::string& filter) override {
        fileFilters.push_back(filter);
        return chosenFile;
    }
    // Starting a running timer again just replaces its period.
    void StartTimer(int id, int periodMs) override { timers[id] = periodMs; }
    void StopTimer(int id) override { timers.erase(id); }
    void Post(std::function<void()> task) override {
        // The lock covers the task queue alone, so Post may come from another thread while the
        // other members need a single thread.
        std::lock_guard lock(postedMutex_);
        posted_.push_back(std::move(task));
    }
    // Runs the tasks posted so far, in order; returns how many ran.
    size_t RunPosted() {
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard lock(postedMutex_);
            // Taking the whole queue under the lock and running it after release lets a task call
            // Post without deadlock. A task posted that way waits for the next RunPosted and is
            // not in this count.
            tasks.swap(posted_);
        }
        for (auto& task : tasks) task();
        return tasks.size();
    }
    void WatchReadable(int descriptor, std::function<void()> onReadable) override {
        // A test plays the part of arriving data by calling the stored function itself; watching
        // the same descriptor again replaces it.
        watched[descriptor] = std::move(onReadable);
    }
    void StopWatching(int descriptor) override { watched.erase(descriptor); }
    WindowPlacement Placement() const override { return placement; }
    void SetPlacement(const WindowPlacement& newPlacement) override {
        placement = newPlacement;
        // Tells a placement that was set from the initial one, even when both are equal.
        placed = true;
    }
    void ShowWindow(bool show) override { shown = show; }
    void EnableWindow(bool enable) override { windowEnabled = enable; }
    void BringToTop() override { ++broughtToTop; }
    void EndDialog() override { ended = true; }

    std::vector<Message> messages;
    std::deque<MessageResult> answers;
    std::vector<std::pair<int, std::string>> menu;
    std::vector<int> modalDialogs;
    std::map<int, int> timers;  // running timers and their periods
    std::map<int, std::function<void()>> watched;  // descriptors watched and their calls
    std::map<int, int> lineHeights;
    std::map<int, int> progressRanges, progressPositions;
    std::vector<std::string> fileFilters;
    std::optional<std::string> chosenFile;  // what the open-file dialog answers
    WindowPlacement placement{false, {0, 0, 640, 300}};
    bool placed = false;
    bool shiftHeld = false;
    bool shown = false;
    bool windowEnabled = true;
    int broughtToTop = 0;
    bool ended = false;

private:
    struct Control {
        std::string text;
        bool enabled = true, visible = true, checked = false;
        std::optional<uint32_t> address;
        std::vector<std::string> lines;
        int selection = -1;
    };
    // Returns a copy, and for an id never written a default control: enabled, visible, unchecked,
    // no text and selection -1. Reading therefore never adds an entry.
    Control Find(int id) const {
        const auto found = controls_.find(id);
        return found == controls_.end() ? Control{} : found->second;
    }

    std::map<int, Control> controls_;
    std::mutex postedMutex_;
    std::deque<std::function<void()>> posted_;
};

}  // namespace orvanel::test
