#pragma once
// Typed main-thread events. A part of the program announces what happened (a unit
// arrived, a recording ended, a setting group changed) and whoever cares subscribes; the
// core never calls a window. Events are plain structs, defined in the room they come
// from. Main thread only: threads post work through the CommandQueue instead.

#include <cstddef>
#include <functional>
#include <memory>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zorv {

class EventBus {
    struct Slot {
        std::size_t id;
        std::function<void(const void*)> fn;
    };
    using Slots = std::vector<Slot>;

public:
    // Unsubscribes when it goes, so a window that closes early never receives an event
    // after its end. It may outlive the bus. Movable, not copyable.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription&& o) noexcept : list_(std::move(o.list_)), id_(o.id_) { o.list_.reset(); }
        Subscription& operator=(Subscription&& o) noexcept {
            if (this != &o) {
                Reset();
                list_ = std::move(o.list_);
                o.list_.reset();
                id_ = o.id_;
            }
            return *this;
        }
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        ~Subscription() { Reset(); }
        void Reset() {
            if (auto list = list_.lock()) EventBus::remove(*list, id_);
            list_.reset();
        }

    private:
        friend class EventBus;
        Subscription(const std::shared_ptr<Slots>& list, std::size_t id) : list_(list), id_(id) {}
        std::weak_ptr<Slots> list_;
        std::size_t id_ = 0;
    };

    EventBus() = default;
    EventBus(const EventBus&) = delete;
    EventBus& operator=(const EventBus&) = delete;

    // Handlers run in the order they subscribed.
    template <class E>
    [[nodiscard]] Subscription Subscribe(std::function<void(const E&)> handler) {
        const std::size_t id = ++lastId_;
        auto& list = slots_[std::type_index(typeid(E))];
        if (!list) list = std::make_shared<Slots>();
        list->push_back({id, [h = std::move(handler)](const void* e) { h(*static_cast<const E*>(e)); }});
        return Subscription(list, id);
    }

    // Every current subscriber, once. A handler may subscribe or unsubscribe others: the
    // round works on the list as it was when the event was published, and skips those
    // removed since.
    template <class E>
    void Publish(const E& event) {
        auto it = slots_.find(std::type_index(typeid(E)));
        if (it == slots_.end() || !it->second) return;
        const Slots round = *it->second;
        const std::shared_ptr<Slots> live = it->second;
        for (const Slot& s : round) {
            if (!contains(*live, s.id)) continue;
            s.fn(&event);
        }
    }

private:
    static bool contains(const Slots& list, std::size_t id) {
        for (const Slot& s : list)
            if (s.id == id) return true;
        return false;
    }
    static void remove(Slots& list, std::size_t id) {
        for (auto s = list.begin(); s != list.end(); ++s) {
            if (s->id == id) {
                list.erase(s);
                return;
            }
        }
    }

    std::unordered_map<std::type_index, std::shared_ptr<Slots>> slots_;
    std::size_t lastId_ = 0;
};

}  // namespace zorv
