// Streams shared by the DEFLATE decoder's tests of both builds (no zlib
// under Wine).
#ifndef TESTS_SUPPORT_DEFLATE_FIXTURES_H
#define TESTS_SUPPORT_DEFLATE_FIXTURES_H

#include <cstdint>
#include <string>
#include <vector>

#include "tovkit.h"

namespace deflate_test
{

// Linked statically, the library gets no attach call from a loader (the
// native build's constructor stands in for it only where it is linked):
// start the heap before any test runs.
[[maybe_unused]] static const uint32_t libraryStarted = tov_AllocInitialization();

using Bytes = std::vector<uint8_t>;

inline Bytes FromHex(const std::string &hex)
{
    Bytes bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Bits in stream order: values least significant bit first, Huffman codes
// most significant bit first.
struct BitWriter {
    Bytes bytes;
    size_t bits = 0;

    void Put(uint32_t value, uint32_t n)
    {
        for (uint32_t i = 0; i < n; i++, bits++) {
            if (bits % 8 == 0)
                bytes.push_back(0);
            bytes.back() |= static_cast<uint8_t>(((value >> i) & 1) << (bits % 8));
        }
    }
    void PutCode(uint32_t code, uint32_t len)
    {
        while (len-- > 0)
            Put((code >> len) & 1, 1);
    }
};

// zlib level 9 of 120 lines "N: the archive entry of block M holds code
// lengths.\n" (M = 7N mod 13), 6397 bytes: one dynamic block, long enough
// for the fast loop.
constexpr int32_t MediumLength = 6397;
inline Bytes MediumStream()
{
    return FromHex(
        "9DD8ED89DB401446E1FFA9421584B973BFD34DE275E210B3865D1348F769603C8253C08BE0F220A433BE1DCF"
        "DBF5F8FE71B9FDFE7B3DAEEFCF8F7FC7E3E7F1E3FEB8FC39C6717BDCDF3E8FCBE3ED7ADCAFEFBF9EB7CFAF5F"
        "64BBC9E5666E37B2DCE87653CB8D6D3773B9F1EDA6979BD86E74B9C9FD0DD6C7AEEDC8969BDE3F687D6D19DB"
        "95AF477B0BB23EB8EC35C47AA484AA01ABE200AB04D02A09B84A01AFD200EC1C44EC1440764E62762A303B8D"
        "989D0ECCCE00666792F76B01B3B381591DC0AC0A30AB1398552566D580597562560398D52466B580596D60D6"
        "06306B02CCDA245F050ACC9A01B3E6C0AC05316B09CC5A11B3D6C0AC0F62D60598F509CCBA02B36EC0AC3B30"
        "EB413E651398F50266BD89D918C06C08311B13980D2566C380D970603602988D0466A380D968603607309B42"
        "7EC026319B0ACCA611B3E9C06C06319B09CC6601B3D9C06C0D60B60498AD09CC9602B365C06C39AA0601CC56"
        "12B355C06C3531DB03986D01667B02B3ADC06C1B30DB0ECC7600B39DC06C1731DB0DCCCA182C7609A95D63A2"
        "DC3594F4AE6124780D27C56B04495E2349F31A45A2D76852BD4EA2A6BE5809F12B2759F305E093AEF90AF049"
        "D97C956B1D013E899B2F009FD4CD57572C02F8A46FAE8FF81F");
}

} // namespace deflate_test

#endif
