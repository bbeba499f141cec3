#pragma once
// The result channel the screen bases share: the owner's `dismissed` block, run
// at most once, by Done, by Cancel or by the screen going away unanswered.
#include "platform/foundation/NotificationCenter.h"

#include <functional>
#include <memory>

namespace inkora {

// `Screen` answers weak_from_this(), isViewLoaded(), cancelByDefault() and didDismiss().
template <class Screen>
class DismissReport {
public:
    using Block = std::function<void(Screen& screen, bool cancelled)>;

    const Block& block() const { return m_block; }
    void setBlock(Block block) { m_block = std::move(block); }
    bool executed() const { return m_executed; }

    // Done or Cancel: the block, then the screen's didDismiss; the block is
    // dropped afterwards.
    void report(Screen& screen, bool cancelled)
    {
        // The block may close the screen and drop its last owner: stay alive to the end.
        auto keep = screen.weak_from_this().lock();
        m_executed = true;
        if (m_block) {
            // The block may replace itself or release the screen's owner; run a copy.
            Block block = m_block;
            block(screen, cancelled);
        }
        screen.didDismiss();
        m_block = nullptr;
    }

    // The last owner let go: a screen whose view was made and that was closed
    // without Done or Cancel reports its cancelByDefault answer. The screen
    // stops observing notifications.
    void release(Screen& screen)
    {
        if (!m_executed && screen.isViewLoaded()) {
            m_executed = true;
            Block block = std::move(m_block);
            if (block)
                block(screen, screen.cancelByDefault());
            screen.didDismiss();
        }
        platform::NotificationCenter::defaultCenter().removeObserver(&screen);
        m_block = nullptr;
    }

private:
    Block m_block;
    bool m_executed = false;
};

} // namespace inkora
