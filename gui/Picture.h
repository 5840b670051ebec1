#pragma once

#include <QImage>
#include <QPicture>

#include <variant>

// A container of one graphic, as scripts pass pictures around: empty, a bitmap (QImage) or a
// vector graphic (a recorded QPicture, which has no pixels until drawn).
class TPicture
{
public:
    using TGraphic = std::variant<std::monostate, QImage, QPicture>;

    bool IsEmpty() const { return std::holds_alternative<std::monostate>(FGraphic); }
    bool HasBitmap() const { return std::holds_alternative<QImage>(FGraphic); }
    const TGraphic &Graphic() const { return FGraphic; }
    void SetGraphic(const TGraphic &Graphic) { FGraphic = Graphic; }
    // The bitmap; a null image when the picture holds none.
    QImage Bitmap() const { return HasBitmap() ? std::get<QImage>(FGraphic) : QImage(); }

private:
    TGraphic FGraphic;
};
