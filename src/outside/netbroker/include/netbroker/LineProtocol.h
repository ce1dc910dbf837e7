// Framing of the server line protocol (docs/netbroker-protocol.md), shared by the
// client and the fake content server: one UTF-8 line per message, fields separated
// by tabs, each field percent-encoded so it holds no tab, CR, LF or '%'.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace netbroker {

// Longest line either side accepts, in bytes (a catalogue document travels in one field).
constexpr size_t kMaxLineBytes = 16u << 20;

std::string encodeField(std::string_view text);
// False for a '%' not followed by two hex digits.
bool decodeField(std::string_view field, std::string& text);
// The fields joined with tabs, each encoded, with the final "\n".
std::string composeLine(const std::vector<std::string>& fields);
// Splits a line (without its "\n"; a final "\r" is dropped) and decodes every field.
// False when a field does not decode.
bool parseLine(std::string_view line, std::vector<std::string>& fields);
// Decimal integer, whole field; false otherwise.
bool parseInt(const std::string& text, int& value);

std::string toUtf8(const std::wstring& text);
std::wstring fromUtf8(const std::string& text);

}  // namespace netbroker
