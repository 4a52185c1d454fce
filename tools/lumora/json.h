// A small JSON writer: objects and arrays with the commas placed for the
// caller, strings escaped, numbers printed so that they read back the same.
#ifndef LUMORA_TOOL_JSON_H
#define LUMORA_TOOL_JSON_H

#include <cstdint>
#include <string>
#include <vector>

namespace lumora_tool {

class Json {
public:
    Json &begin_object();
    Json &end_object();
    Json &begin_array();
    Json &end_array();
    // The key of the next value in an object.
    Json &key(const char *name);
    Json &str(const std::string &text);
    Json &num(double value);
    Json &num(int64_t value);
    Json &num(uint32_t value) { return num((int64_t)value); }
    Json &num(int value) { return num((int64_t)value); }
    Json &boolean(bool value);
    Json &null();
    const std::string &text() const { return out_; }

private:
    void comma();
    std::string out_;
    std::vector<bool> first_;  // per open container: no element written yet
    bool after_key_ = false;
};

// Text as a JSON string.  The text is taken as UTF-8: a byte that is not
// part of a valid sequence becomes U+FFFD, the replacement character.
std::string json_escape(const std::string &text);

// A file name under `key`: the name as text, and when it is not valid
// UTF-8 (names are bytes to the system) also `key`_hex, its bytes in
// lowercase hexadecimal, so that the exact name can be rebuilt and a
// replaced byte is never taken for a real character.
void json_file_name(Json &j, const char *key, const std::string &name);

}  // namespace lumora_tool

#endif
