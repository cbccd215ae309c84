/*
 * Tests the clipboard source that fetches a remote session's clipboard through a callback.
 * ServerStandIn builds a source that offers text and images, and its callback only collects each
 * ClipboardFetch, so the test plays the server by calling Finish on the fetches later. The tests
 * check four things. A late answer is kept for the next Fetch, and a fetch still pending is not
 * waited on again. A fetch that finished empty is asked anew, each kind is fetched on its own, and
 * a kind never offered is never asked. End keeps finished answers and ends pending ones empty.
 */
#include "rdp/freerdp/RemoteClipboardSource.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;

// A source whose "session" only keeps the fetches it was handed; the test answers them.
struct ServerStandIn
{
    std::vector<std::shared_ptr<ClipboardFetch>> asked;
    // The first list names the kinds the server offers. Html is left out so that a later test can
    // ask for a kind that was never offered.
    RemoteClipboardSource source{{ClipboardKind::Text, ClipboardKind::Image},
                                 [this](std::shared_ptr<ClipboardFetch> fetch) { asked.push_back(std::move(fetch)); }};
};

TEST(RemoteClipboardSourceTest, AnAnswerThatCameAfterThePasteGaveUpServesTheNextPasteWithoutAskingAgain)
{
    ServerStandIn server;
    EXPECT_EQ(server.source.Fetch(ClipboardKind::Text, 10ms), std::nullopt);
    ASSERT_EQ(server.asked.size(), 1u);
    // Until the answer comes, a paste does not block again (were it to wait, this would hang).
    EXPECT_EQ(server.source.Fetch(ClipboardKind::Text, std::chrono::hours(1)), std::nullopt);
    server.asked[0]->Finish("late text");
    EXPECT_EQ(server.source.Fetch(ClipboardKind::Text, 10ms), "late text");
    EXPECT_EQ(server.asked.size(), 1u) << "asked the server again";
}

TEST(RemoteClipboardSourceTest, AFetchThatEndedEmptyIsAskedAgainAndOtherKindsAreAskedApart)
{
    ServerStandIn server;
    EXPECT_EQ(server.source.Fetch(ClipboardKind::Text, 0ms), std::nullopt);
    server.asked[0]->Finish(std::nullopt);
    EXPECT_EQ(server.source.Fetch(ClipboardKind::Text, 0ms), std::nullopt);
    ASSERT_EQ(server.asked.size(), 2u) << "a failed fetch was not asked again";
    EXPECT_EQ(server.source.Fetch(ClipboardKind::Image, 0ms), std::nullopt);
    ASSERT_EQ(server.asked.size(), 3u);
    EXPECT_EQ(server.asked[2]->kind(), ClipboardKind::Image);
    EXPECT_EQ(server.source.Fetch(ClipboardKind::Html, 0ms), std::nullopt) << "a kind the server never offered";
    EXPECT_EQ(server.asked.size(), 3u);
}

TEST(RemoteClipboardSourceTest, WhatCameBeforeTheEndStaysAndWhatWasUnderWayEndsEmpty)
{
    ServerStandIn server;
    server.source.Fetch(ClipboardKind::Text, 0ms);
    server.asked[0]->Finish("kept");
    server.source.Fetch(ClipboardKind::Image, 0ms);
    server.source.End();
    EXPECT_EQ(server.source.Fetch(ClipboardKind::Text, 0ms), "kept");
    EXPECT_EQ(server.source.Fetch(ClipboardKind::Image, 0ms), std::nullopt);
    EXPECT_EQ(server.asked.size(), 2u) << "asked a session that ended";
}

} // namespace
