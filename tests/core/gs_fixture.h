#pragma once
// A GS with recording services, a hand-driven clock and settings in a fresh
// temporary folder.
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/gs.h"
#include "engine/assets.h"
#include "engine/audio.h"
#include "engine/runtime.h"
#include "engine/settings.h"
#include "platform/alert_dialog.h"
#include "platform/analytics.h"
#include "platform/browser.h"
#include "platform/device_id.h"
#include "platform/network.h"
#include "platform/recording_http.h"
#include "platform/toast.h"
#include "support/temp_folder.h"


// Takes the place of the connection: keeps every request as it would have gone out.
struct RecordingSender : RequestSender {
    std::vector<JsonValue> sent;
    void sendRequest(const JsonValue& message) override { sent.push_back(message); }
    // The event codes sent, in order.
    std::vector<std::string> codes() const {
        std::vector<std::string> out;
        for (auto& m : sent) out.push_back(m["en"].text());
        return out;
    }
    // The payloads of the requests sent with this event code, in order.
    std::vector<JsonValue> payloads(const std::string& en) const {
        std::vector<JsonValue> out;
        for (const auto& m : sent)
            if (m.get("en").string() == en) out.push_back(m.get("data"));
        return out;
    }
};

// Takes the place of the connection manager for what GS asks of it.
struct FakeConnection : Connection {
    bool connected = true, lost = false;
    int signIns = 0;
    bool isSocketConnected() const override { return connected; }
    bool isNetworkLost() const override { return lost; }
    void onSignedIn() override {
        lost = false;
        ++signIns;
    }
};

inline ClientConfig testSceneValues() {
    ClientConfig values;
    values.internetCheckUrl = "http://127.0.0.1:9/ping";
    values.clipFiles = {"sounds/click.wav", "sounds/join.wav", "sounds/turn.wav"};
    values.countryDetailFile = "countries.json";
    return values;
}

struct GSFixture {
    TempFolder folder;
    engine::Runtime runtime;
    std::unique_ptr<engine::Settings> settings = std::make_unique<engine::Settings>(folder.path());
    engine::NullAudio audio;
    platform::RecordingHttp http;
    platform::RecordingNetwork network{true};
    platform::RecordingToast toast;
    platform::FixedDeviceId deviceId{"device-123"};
    platform::RecordingAnalytics analytics;
    platform::RecordingAttribution attribution;
    platform::RecordingBrowser browser;
    platform::RecordingAlertDialog alerts;
    std::unique_ptr<GS> gs;

    GSFixture() { engine::Assets::get().setRoot(MARIGOLD_SOURCE_ASSETS); }
    ~GSFixture() {
        gs.reset();
    }

    GS& make(ClientConfig values = testSceneValues()) {
        gs = std::make_unique<GS>(
            GSServices{runtime, *settings, audio, http, network, toast, deviceId, analytics, attribution, browser, &alerts},
            values);
        return *gs;
    }
    // A fresh settings object on the same folder: what the next run of the app reads.
    void restartSettings() { settings = std::make_unique<engine::Settings>(folder.path()); }
};
