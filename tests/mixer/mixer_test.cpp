// Mixer: resampling positions across mixes, sample formats, saturation
// order, the ring and the host audio callback, the tick handlers and the
// settings' limits.
#include <cstring>
#include <numeric>

#include "mixer_fixture.h"
#include "pic.h"

namespace {

// A channel whose samples count up: sample n of its stream has the value
// n + 1 (0 is kept for "never filled"), in 16-bit mono.
struct Ramp {
    uint32_t next = 0;
    std::vector<uint32_t> asked;
};
Ramp ramp;
void RampFill(uint8_t* buffer, uint32_t count) {
    ramp.asked.push_back(count);
    for (uint32_t i = 0; i < count; i++) {
        const int16_t v = static_cast<int16_t>(++ramp.next);
        std::memcpy(buffer + 2 * i, &v, 2);
    }
}

struct ResampleCase {
    uint32_t channel_rate;
    uint32_t mixer_rate;
    std::vector<uint32_t> counts;   // frames per mix
    std::vector<uint32_t> asked;    // samples asked for per mix
    uint32_t remainder;             // 16.16 position carried after the last mix
};

// Output frame g of the whole stream shows channel sample g * step / 65536
// (sample and hold), whatever the split into mixes.
TEST_F(MixerTest, ResamplingAcrossMixes) {
    const ResampleCase cases[] = {
        {22050, 22050, {22, 23, 1, 100}, {22, 23, 1, 100}, 0},  // step 1.0: remainder stays 0
        {11025, 22050, {22, 22, 4, 6}, {11, 11, 2, 3}, 0},      // step 0.5
        {11025, 22050, {1, 1, 1, 1}, {1, 0, 1, 0}, 0},
        {11025, 22050, {1, 1, 1}, {1, 0, 1}, 32768},          // no new sample: the held one repeats
        {44100, 22050, {22, 23}, {44, 46}, 0},                  // step 2.0
        {8000, 22050, {22, 22, 22, 22, 22}, {8, 8, 8, 8, 8}, 5970},
        {49716, 22050, {22, 23, 22}, {50, 52, 50}, 61351},
        {65535, 8000, {8, 9}, {66, 74}, 48386},
    };
    for (const ResampleCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channel_rate << " Hz into " << c.mixer_rate << " Hz");
        const std::string rate = "rate=" + std::to_string(c.mixer_rate);
        StartMixer({rate.c_str()});
        ramp = Ramp{};
        MixChannel* ch = MIXER_CreateChannel(RampFill, c.channel_rate, "RAMP");
        MIXER_SetChannelFormat(ch, MIXER_S16_MONO);
        MIXER_EnableChannel(ch, true);
        const uint64_t step = (static_cast<uint64_t>(c.channel_rate) << 16) / c.mixer_rate;
        ASSERT_EQ(ch->step, step);
        uint32_t g = 0;
        for (uint32_t count : c.counts) {
            MIXER_MixFrames(count);
            EXPECT_LT(ch->remainder, 0x10000u);
            for (uint32_t i = 0; i < count; i++, g++) {
                const int expected = static_cast<int>((g * step) >> 16) + 1;
                ASSERT_EQ(Ring(g), std::make_pair(expected, expected)) << "frame " << g;
            }
        }
        EXPECT_EQ(ramp.asked, c.asked);
        EXPECT_EQ(ch->remainder, c.remainder);
        TearDown();
    }
}

uint8_t bytes_to_play[2];
uint32_t bytes_per_frame = 1;
void BytesFill(uint8_t* buffer, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) std::memcpy(buffer + bytes_per_frame * i, bytes_to_play, bytes_per_frame);
}

TEST_F(MixerTest, EightBitSamples) {
    StartMixer();
    MixChannel* ch = MIXER_CreateChannel(BytesFill, 22050, "BYTES");
    MIXER_EnableChannel(ch, true);
    const struct {
        uint8_t format;
        uint8_t a, b;
        int left, right;
    } cases[] = {
        {MIXER_U8_MONO, 0x80, 0, 0, 0},
        {MIXER_U8_MONO, 0xFF, 0, 32512, 32512},
        {MIXER_U8_MONO, 0x00, 0, -32768, -32768},
        {MIXER_U8_MONO, 0x81, 0, 256, 256},
        {MIXER_U8_STEREO, 0x00, 0xFF, -32768, 32512},
        {MIXER_U8_STEREO, 0x7F, 0x80, -256, 0},
    };
    uint32_t at = 0;
    for (const auto& c : cases) {
        bytes_to_play[0] = c.a;
        bytes_to_play[1] = c.b;
        bytes_per_frame = c.format == MIXER_U8_MONO ? 1 : 2;
        MIXER_SetChannelFormat(ch, c.format);
        MIXER_MixFrames(8);
        // The first frame may be the previous case's held frame.
        EXPECT_EQ(Ring(at + 7), std::make_pair(c.left, c.right)) << int(c.format) << " " << int(c.a);
        at += 8;
    }
}

int16_t level_a, level_b, level_c;
template <int16_t* LEVEL>
void LevelFill(uint8_t* buffer, uint32_t count) {
    for (uint32_t i = 0; i < count; i++) {
        std::memcpy(buffer + 4 * i, LEVEL, 2);
        std::memcpy(buffer + 4 * i + 2, LEVEL, 2);
    }
}

// Each channel's addition saturates at once, in list order (newest first).
TEST_F(MixerTest, SaturationAfterEachChannel) {
    StartMixer();
    MixChannel* c = MIXER_CreateChannel(LevelFill<&level_c>, 22050, "C");  // mixed last
    MixChannel* b = MIXER_CreateChannel(LevelFill<&level_b>, 22050, "B");
    MixChannel* a = MIXER_CreateChannel(LevelFill<&level_a>, 22050, "A");  // mixed first
    ASSERT_EQ(MIXER_State.channels, a);
    for (MixChannel* ch : {a, b, c}) MIXER_EnableChannel(ch, true);
    const struct {
        int16_t a, b, c;
        int out;
    } cases[] = {
        {30000, 30000, -20000, 12767},
        {-30000, -30000, 20000, -12768},
        {32767, 32767, 0, 32767},
        {30000, -20000, -20000, -10000},
        {-32768, -32768, 32767, -1},
    };
    uint32_t at = 0;
    for (const auto& k : cases) {
        level_a = k.a;
        level_b = k.b;
        level_c = k.c;
        MIXER_MixFrames(4);
        EXPECT_EQ(Ring(at + 3), std::make_pair(k.out, k.out));
        at += 4;
    }
    MIXER_EnableChannel(b, false);
    level_a = 100;
    level_c = 20;
    MIXER_MixFrames(4);
    EXPECT_EQ(Ring(at + 3), std::make_pair(120, 120));
}

TEST_F(MixerTest, IllegalFormatIsFatal) {
    StartMixer();
    MixChannel* ch = MIXER_CreateChannel(BytesFill, 22050, "BAD");
    MIXER_EnableChannel(ch, true);
    MIXER_SetChannelFormat(ch, 7);
    try {
        MIXER_MixFrames(10);
        FAIL() << "no error";
    } catch (const char* message) {
        EXPECT_STREQ(message, "MIXER:Illegal sound mode  7\n");
    }
}

TEST_F(MixerTest, NullChannelIsIgnored) {
    StartMixer();
    MIXER_SetChannelRate(nullptr, 100);
    MIXER_SetChannelFormat(nullptr, 1);
    MIXER_SetChannelVolume(nullptr, 1);
    MIXER_EnableChannel(nullptr, true);
    MIXER_MixFrames(10);
    EXPECT_EQ(MIXER_State.write_pos.load(), 10u);
}

// Rates a guest can set (a device's channel rate) never make the mix read
// or write outside its buffers, and a rate of 0 still plays its samples.
TEST_F(MixerTest, ExtremeChannelRates) {
    StartMixer();
    ramp = Ramp{};
    MixChannel* ch = MIXER_CreateChannel(RampFill, 0, "RAMP");
    MIXER_SetChannelFormat(ch, MIXER_S16_MONO);
    MIXER_EnableChannel(ch, true);
    MIXER_MixFrames(100);
    EXPECT_EQ(Ring(99), std::make_pair(1, 1));  // the first sample, held
    for (uint32_t rate : {4000000000u, 0xFFFFFFFFu, 1u}) {
        MIXER_SetChannelRate(ch, rate);
        for (uint32_t count : {1u, 22u, 16384u, 100000u}) MIXER_MixFrames(count);
        EXPECT_LT(ch->remainder, 0x10000u);
    }
    for (uint32_t asked : ramp.asked) EXPECT_LE(asked, (MIXER_SCRATCH_BYTES - 4) / 2);
}

uint32_t silent_calls;
void CountingFill(uint8_t* buffer, uint32_t count) {
    silent_calls++;
    std::memset(buffer, 0, count * 4);
}

TEST_F(MixerTest, RingWrapAndHostCallback) {
    StartMixer();
    MixChannel* ch = MIXER_CreateChannel(LevelFill<&level_a>, 22050, "A");
    MIXER_EnableChannel(ch, true);
    level_a = 1;
    MIXER_MixFrames(16000);
    level_a = 2;
    MIXER_MixFrames(1000);  // wraps: 384 at the end, 616 at the start
    EXPECT_EQ(MIXER_State.write_pos.load(), 616u);
    EXPECT_EQ(Ring(15999), std::make_pair(1, 1));
    EXPECT_EQ(Ring(16000), std::make_pair(2, 2));
    EXPECT_EQ(Ring(16383), std::make_pair(2, 2));
    EXPECT_EQ(Ring(615), std::make_pair(2, 2));

    // Buffered: 616 - 0 = 616 frames. A larger request is not served.
    std::vector<int16_t> stream(2 * 1024, 0x5555);
    MIXER_HostAudioPull(nullptr, reinterpret_cast<Uint8*>(stream.data()), 1024 * 4);
    EXPECT_EQ(MIXER_State.read_pos.load(), 0u);
    EXPECT_EQ(stream[0], 0x5555);
    // Read from 15900: 484 frames to the end, then from the start.
    MIXER_State.read_pos.store(15900);
    MIXER_HostAudioPull(nullptr, reinterpret_cast<Uint8*>(stream.data()), 600 * 4);
    EXPECT_EQ(MIXER_State.read_pos.load(), 116u);
    EXPECT_EQ(stream[2 * 99], 1);    // ring 15999
    EXPECT_EQ(stream[2 * 100], 2);   // ring 16000
    EXPECT_EQ(stream[2 * 599 + 1], 2);  // ring 115
    // Exactly what is buffered is served.
    MIXER_HostAudioPull(nullptr, reinterpret_cast<Uint8*>(stream.data()), 500 * 4);
    EXPECT_EQ(MIXER_State.read_pos.load(), 616u);
    MIXER_HostAudioPull(nullptr, reinterpret_cast<Uint8*>(stream.data()), 4);
    EXPECT_EQ(MIXER_State.read_pos.load(), 616u);
}

TEST_F(MixerTest, TickSkipsWhileMoreThanTwoBlocksWait) {
    StartMixer({"blocksize=1024"});
    MixChannel* ch = MIXER_CreateChannel(CountingFill, 22050, "COUNT");
    MIXER_EnableChannel(ch, true);
    MIXER_State.frames_per_tick = (22150u << 16) / 1000;
    silent_calls = 0;
    uint32_t ticks = 0;
    while (((MIXER_State.write_pos.load() - MIXER_State.read_pos.load()) & 16383) <= 2048) {
        MIXER_OnTick();
        ticks++;
        ASSERT_LT(ticks, 1000u);
    }
    EXPECT_EQ(silent_calls, ticks);
    const uint32_t write = MIXER_State.write_pos.load();
    for (int i = 0; i < 10; i++) MIXER_OnTick();
    EXPECT_EQ(silent_calls, ticks);  // nobody was asked for samples
    EXPECT_EQ(MIXER_State.write_pos.load(), write);
    // Once the host has taken a block the ticks mix again.
    std::vector<uint8_t> stream(1024 * 4);
    MIXER_HostAudioPull(nullptr, stream.data(), static_cast<int>(stream.size()));
    MIXER_OnTick();
    EXPECT_EQ(silent_calls, ticks + 1);
}

TEST_F(MixerTest, SilentTickMixesTheRateExactly) {
    StartMixer({"rate=22050"});
    for (int i = 0; i < 1000; i++) MIXER_OnTickSilent();
    // 22.05 frames per tick in 16.16, truncated: 22049 frames in a second.
    EXPECT_EQ(MIXER_State.write_pos.load(), 22049u % 16384);
    EXPECT_EQ(MIXER_State.frames_per_tick, (22050u << 16) / 1000);
}

TEST_F(MixerTest, SettingsAreClamped) {
    const struct {
        const char* rate;
        const char* blocksize;
        uint32_t want_rate, want_blocksize;
    } cases[] = {
        {"rate=0", "blocksize=0", 22050, 2048},
        {"rate=-5", "blocksize=-1", 22050, 2048},
        {"rate=1", "blocksize=1", 8000, 256},
        {"rate=2000000000", "blocksize=8192", 96000, 4096},
        {"rate=44100", "blocksize=16384", 44100, 4096},
        {"rate=48000", "blocksize=512", 48000, 512},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        StartMixer({c.rate, c.blocksize});
        EXPECT_EQ(MIXER_State.rate, c.want_rate);
        EXPECT_EQ(MIXER_State.blocksize, c.want_blocksize);
        EXPECT_EQ(MIXER_State.frames_per_tick, static_cast<uint32_t>((uint64_t{c.want_rate} << 16) / 1000));
        MixChannel* ch = MIXER_CreateChannel(CountingFill, 65535, "X");
        EXPECT_EQ(ch->step, static_cast<uint32_t>((uint64_t{65535} << 16) / c.want_rate));
        TearDown();
    }
}

// SDL's disk driver plays into a file, here /dev/null.
TEST_F(MixerTest, HostAudioOpens) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
    section_ = TEST_MakeMixerSection({"rate=44100", "blocksize=8192"});
    MIXER_Init(section_.get());
    EXPECT_EQ(MIXER_State.rate, 44100u);
    EXPECT_EQ(MIXER_State.blocksize, 4096u);
    EXPECT_EQ(MIXER_State.frames_per_tick, (44200u << 16) / 1000);
    EXPECT_EQ(SDL_GetAudioStatus(), SDL_AUDIO_PLAYING);
    SDL_CloseAudio();
    section_.reset();
    SDL_Quit();
}

}  // namespace
