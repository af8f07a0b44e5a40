/*
 * span.h - a view of count elements in memory that somebody else keeps.
 *
 *     ByteView rest = bytes.From(4);        // invalid when bytes is shorter
 *     ByteView field = rest.First(length);  // invalid when rest is shorter
 *
 * A pointer and a length, passed by value; it never owns what it shows, so
 * a function that takes one says by its signature that the caller keeps the
 * bytes.  Slice is the one place that checks a range against the length:
 * First, From and Take are made from it, and a range that does not lie wholly
 * inside the view gives an invalid view (Valid() false, no elements), never
 * a view past the last element.
 */
#ifndef TOV_CORE_SPAN_H
#define TOV_CORE_SPAN_H

#include <stdint.h>

namespace tov
{

template <typename Element> class Span
{
  public:
    constexpr Span() = default;
    constexpr Span(Element *data, uint32_t length) : data_(data), length_(length) {}

    /* A view of writable elements is also a view of constant ones. */
    constexpr operator Span<const Element>() const { return Span<const Element>(data_, length_); }

    [[nodiscard]] constexpr bool Valid() const { return data_ != nullptr; }
    [[nodiscard]] constexpr uint32_t Length() const { return length_; }

    /* For the routines that take an address and a length (memory copies,
     * the exported functions); they stay within Length() elements. */
    [[nodiscard]] constexpr Element *Data() const { return data_; }

    [[nodiscard]] constexpr Element &operator[](uint32_t index) const
    {
#ifndef NDEBUG
        if (index >= length_)
            __builtin_trap();
#endif
        return data_[index];
    }

    /* The count elements from start, or an invalid view when they do not
     * all lie inside this one.  The second test cannot wrap: it runs only
     * once start <= length_. */
    [[nodiscard]] constexpr Span Slice(uint32_t start, uint32_t count) const
    {
        if (start > length_ || count > length_ - start)
            return Span();
        return Span(data_ + start, count);
    }

    /* The first count elements, as Slice. */
    [[nodiscard]] constexpr Span First(uint32_t count) const
    {
        return Slice(0, count);
    }

    /* The elements from start to the end, as Slice; start = Length() gives
     * an empty, valid view. */
    [[nodiscard]] constexpr Span From(uint32_t start) const
    {
        return Slice(start, length_ - start);
    }

    /* The first count elements, this view moved past them; an invalid view
     * (this one unchanged) when fewer remain.  What a reader of a buffer
     * does at each step. */
    [[nodiscard]] constexpr Span Take(uint32_t count)
    {
        Span taken = First(count);
        if (taken.Valid()) {
            data_ += count;
            length_ -= count;
        }
        return taken;
    }

    /* true when both views hold the same elements (of equal lengths). */
    [[nodiscard]] bool SameBytes(Span<const Element> other) const
    {
        return length_ == other.Length() &&
               __builtin_memcmp(data_, other.Data(), length_ * sizeof(Element)) == 0;
    }

  private:
    Element *data_ = nullptr;
    uint32_t length_ = 0;
};

/* Bytes read, and bytes written. */
using ByteView = Span<const uint8_t>;
using MutableByteView = Span<uint8_t>;

/* The ranges at and past either end of a view. */
[[nodiscard]] constexpr bool SliceStaysInside()
{
    const uint8_t bytes[4] = {};
    ByteView view(bytes, 4);
    ByteView rest = view;
    return view.Slice(1, 3).Length() == 3 && view.Slice(4, 0).Valid() &&
           !view.Slice(3, 2).Valid() && !view.Slice(5, 0).Valid() &&
           !view.Slice(1, 0xFFFFFFFFu).Valid() && view.From(4).Length() == 0 &&
           !view.From(5).Valid() && rest.Take(3).Length() == 3 && !rest.Take(2).Valid() &&
           rest.Length() == 1 && !ByteView().First(0).Valid();
}
static_assert(SliceStaysInside());
static_assert(sizeof(ByteView) == 2 * sizeof(void *), "passed in two registers");

} // namespace tov

#endif
