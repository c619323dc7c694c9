// SPDX-License-Identifier: MIT
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

// A value that tells its readers when it changes. Setting the same value is
// silent (see observableSame below); refresh() notifies even when nothing changed (used to force a repaint).
// Listeners run synchronously, in subscription order, on the caller's thread.

class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : _cancel(std::move(cancel)) {}
    Subscription(const Subscription &) = delete;
    Subscription &operator=(const Subscription &) = delete;
    Subscription(Subscription &&other) noexcept : _cancel(std::exchange(other._cancel, {})) {}
    Subscription &operator=(Subscription &&other) noexcept {
        if (this != &other) {
            cancel();
            _cancel = std::exchange(other._cancel, {});
        }
        return *this;
    }
    ~Subscription() { cancel(); }

    void cancel() {
        if (auto fn = std::exchange(_cancel, {}))
            fn();
    }
    bool isActive() const { return static_cast<bool>(_cancel); }

private:
    std::function<void()> _cancel;
};

namespace detail {
template <typename Fn>
class ListenerList {
public:
    int add(Fn fn) {
        const int id = ++_nextId;
        _entries.push_back({id, std::make_shared<Fn>(std::move(fn))});
        return id;
    }
    void remove(int id) {
        std::erase_if(_entries, [id](const auto &e) { return e.id == id; });
    }
    bool empty() const { return _entries.empty(); }

    // The listeners present now, for a later notifyOnly().
    std::vector<int> ids() const {
        std::vector<int> all;
        all.reserve(_entries.size());
        for (const auto &e : _entries)
            all.push_back(e.id);
        return all;
    }

    // Snapshot first: a listener may subscribe or cancel while we notify.
    template <typename... Args>
    void notify(Args &&...args) const {
        auto snapshot = _entries;
        for (const auto &e : snapshot) {
            if (contains(e.id))
                (*e.fn)(args...);
        }
    }

    // Notifies those of `wanted` that are still subscribed; listeners added
    // since the ids were taken are left out.
    template <typename... Args>
    void notifyOnly(const std::vector<int> &wanted, Args &&...args) const {
        auto snapshot = _entries;
        for (const auto &e : snapshot) {
            if (std::find(wanted.begin(), wanted.end(), e.id) != wanted.end() && contains(e.id))
                (*e.fn)(args...);
        }
    }

private:
    bool contains(int id) const {
        for (const auto &e : _entries)
            if (e.id == id)
                return true;
        return false;
    }
    struct Entry {
        int id;
        std::shared_ptr<Fn> fn;
    };
    int _nextId = 0;
    std::vector<Entry> _entries;
};
} // namespace detail

// Whether a new value is the one already held, so that setting it stays
// silent. A type whose == compares less than every field (a device entry
// compares its path alone) adds an overload next to the type, found by
// argument-dependent lookup.
template <typename T>
bool observableSame(const T &a, const T &b) {
    return a == b;
}

template <typename T>
class Observable {
public:
    using Listener = std::function<void(const T &)>;

    Observable() = default;
    explicit Observable(T initial) : _value(std::move(initial)) {}
    Observable(const Observable &) = delete;
    Observable &operator=(const Observable &) = delete;

    const T &get() const { return _value; }
    const T &operator()() const { return _value; }

    void set(T value) {
        if (observableSame(value, _value))
            return;
        _value = std::move(value);
        refresh();
    }

    // Changes the value in place and always notifies (list appends, removals).
    template <typename Fn>
    void modify(Fn &&fn) {
        fn(_value);
        refresh();
    }

    void refresh() { _listeners->notify(_value); }

    [[nodiscard]] Subscription subscribe(Listener listener) {
        const int id = _listeners->add(std::move(listener));
        std::weak_ptr<detail::ListenerList<Listener>> weak = _listeners;
        return Subscription([weak, id] {
            if (auto list = weak.lock())
                list->remove(id);
        });
    }

private:
    T _value{};
    std::shared_ptr<detail::ListenerList<Listener>> _listeners =
        std::make_shared<detail::ListenerList<Listener>>();
};
