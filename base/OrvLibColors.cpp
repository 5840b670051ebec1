/*
 * Converts colours between several packed forms. TColor keeps red in the low byte, the default
 * table and TAlphaColor keep red in bits 16..23, and a TColor whose top byte is 0xFF names a
 * system colour by its low byte. ColorToRGB resolves such a colour through the resolver installed
 * by SetSysColorResolver, or through the built-in table when no resolver is set. The brightness
 * functions go from TColor to TAlphaColor to HSL, change only the lightness, and pack the result
 * back into a TColor.
 */
#include "OrvLib.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The Windows default colour scheme as $RRGGBB, by system colour index.
constexpr std::array<quint32, 31> DefaultScheme = {
    0xC8C8C8, 0x000000, 0x99B4D1, 0xBFCDDB, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
    0x000000, 0x000000, 0xB4B4B4, 0xF4F7FC, 0xABABAB, 0x0078D7, 0xFFFFFF, 0xF0F0F0,
    0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
    0xFFFFE1, 0x000000, 0x0066CC, 0xB9D1EA, 0xD7E4F2, 0x3399FF, 0xF0F0F0};

TSysColorResolver &resolver()
{
    // One resolver is shared by every call, and it is built on first use; while it is empty (tests
    // false), the table below is used.
    static TSysColorResolver Resolver;
    return Resolver;
}

TColor rgbToColor(quint32 Rgb)
{
    // Swaps the red and blue bytes, so 0x0078D7 becomes 0xD77800.
    return ((Rgb & 0xFF) << 16) | (Rgb & 0xFF00) | ((Rgb >> 16) & 0xFF);
}

struct THsl
{
    float H = 0, S = 0, L = 0;
};

THsl alphaColorToHsl(TAlphaColor C)
{
    // Each channel is scaled to 0..1 and the alpha byte is ignored; H, S and L all come out in
    // 0..1.
    const float R = float((C >> 16) & 0xFF) / 255.0f;
    const float G = float((C >> 8) & 0xFF) / 255.0f;
    const float B = float(C & 0xFF) / 255.0f;
    const float Max = std::max({R, G, B});
    const float Min = std::min({R, G, B});
    THsl Hsl;
    Hsl.L = (Max + Min) / 2;
    // A grey (all channels equal) keeps H and S at 0.
    if (Max == Min)
        return Hsl;
    const float D = Max - Min;
    Hsl.S = Hsl.L < 0.5f ? D / (Max + Min) : D / (2 - Max - Min);
    if (R == Max)
        Hsl.H = (G - B) / D;
    else if (G == Max)
        Hsl.H = 2 + (B - R) / D;
    else
        Hsl.H = 4 + (R - G) / D;
    // H is first worked out in sixths of the colour wheel, then turned into a fraction of a full
    // turn; red-dominant colours with blue above green give a negative value, which is wrapped
    // into 0..1.
    Hsl.H /= 6;
    if (Hsl.H < 0)
        Hsl.H += 1;
    return Hsl;
}

float hueToChannel(float P, float Q, float T)
{
    // T is wrapped once into 0..1, which is enough for the ±1/3 offsets used by hslToColor.
    if (T < 0)
        T += 1;
    if (T > 1)
        T -= 1;
    if (T < 1.0f / 6)
        return P + (Q - P) * 6 * T;
    if (T < 0.5f)
        return Q;
    if (T < 2.0f / 3)
        return P + (Q - P) * (2.0f / 3 - T) * 6;
    return P;
}

// Each channel rounded to the nearest of 0..255, halves to even; never outside that range.
TColor hslToColor(const THsl &Hsl)
{
    // Only the lightness is clamped, so a brightness step past either end gives black or white
    // rather than wrapping.
    const float L = std::clamp(Hsl.L, 0.0f, 1.0f);
    float R = L, G = L, B = L;
    if (Hsl.S != 0) {
        const float Q = L < 0.5f ? L * (1 + Hsl.S) : L + Hsl.S - L * Hsl.S;
        const float P = 2 * L - Q;
        R = hueToChannel(P, Q, Hsl.H + 1.0f / 3);
        G = hueToChannel(P, Q, Hsl.H);
        B = hueToChannel(P, Q, Hsl.H - 1.0f / 3);
    }
    auto channel = [](float V) { return quint32(std::clamp(std::nearbyint(V * 255.0f), 0.0f, 255.0f)); };
    return channel(R) | (channel(G) << 8) | (channel(B) << 16);
}

} // namespace

TColor ColorToRGB(TColor Color)
{
    // Any colour without the 0xFF top byte, including other high-byte values, is returned
    // unchanged.
    if ((Color >> 24) != 0xFF)
        return Color;
    const int Index = int(Color & 0xFF);
    if (resolver())
        return resolver()(Index) & 0xFFFFFF;
    // A system index beyond the 31 table entries gives black.
    return Index < int(DefaultScheme.size()) ? rgbToColor(DefaultScheme[std::size_t(Index)]) : 0;
}

void SetSysColorResolver(const TSysColorResolver &Resolver)
{
    resolver() = Resolver;
}

float RGBBrightness(TColor AColor)
{
    const long double R = float(AColor & 0xFF);
    const long double G = float((AColor >> 8) & 0xFF);
    const long double B = float((AColor >> 16) & 0xFF);
    // The weights add up to 1, so white gives 255 and black gives 0.
    return float(std::sqrt(0.241L * R * R + 0.691L * G * G + 0.068L * B * B));
}

TColor BackgroundToTextColor(TColor BackgroundColor)
{
    // Backgrounds with brightness up to 127 get white text; brighter backgrounds get black text.
    return RGBBrightness(ColorToRGB(BackgroundColor)) <= 127 ? TColor(0xFFFFFF) : TColor(0);
}

TAlphaColor ColorToAlphaColor(TColor Value)
{
    return (Value & 0xFF00FF00) | ((Value & 0xFF) << 16) | ((Value >> 16) & 0xFF);
}

TColor IncreaseBrightness(TColor AColor, float Delta)
{
    THsl Hsl = alphaColorToHsl(ColorToAlphaColor(AColor));
    // Delta is on the 0..1 lightness scale: 0.1 adds ten percentage points, and hue and saturation
    // are kept.
    Hsl.L += Delta;
    return hslToColor(Hsl);
}

TColor SetBrightness(TColor AColor, float Brightness)
{
    THsl Hsl = alphaColorToHsl(ColorToAlphaColor(AColor));
    Hsl.L = Brightness;
    return hslToColor(Hsl);
}
