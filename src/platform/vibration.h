#pragma once
// A short buzz of the device. Desktops have no motor: a log line stands in.
namespace platform {

class Vibration {
public:
    virtual ~Vibration() = default;
    virtual void vibrate() = 0;
};

class LogVibration : public Vibration {
public:
    void vibrate() override;
};

class RecordingVibration : public Vibration {
public:
    void vibrate() override { ++count_; }
    int count() const { return count_; }

private:
    int count_ = 0;
};

}  // namespace platform
