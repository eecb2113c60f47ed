/*
 * Holds one error code for the whole plugin and turns codes into English text. A setter overwrites
 * the code and both getters read it without changing it, so only the newest failure can be seen
 * and it stays until another call stores over it. Text comes from a fixed table searched by code,
 * with a fallback for codes that have no row. The host-facing text method wraps that lookup in a
 * new host string, so it depends on the host wrappers as well as on the table.
 */
#include "shell/errors.h"

#include <cstring>

#include "shell/host_api.h"

namespace kvt {
namespace {

// One plain variable shared by every caller, with neither a lock nor a copy per thread. It starts
// as kNoError, so a read before the first failure gives 0.
int32_t g_lastError = kNoError;

struct Message {
  int32_t code;
  const char *text;
};

// Rows are found by their code and not by their position, so gaps in the numbering do no harm. A
// code added to ErrorCode needs its own row here to get a text.
const Message kMessages[] = {
    {0, "General Error: No Error"},
    {2, "General Error: \"source\" parameter is nil"},
    {4, "General Error: can't lock \"source\" picture"},
    {5, "General Error: can't lock intermediate picture"},
    {6, "General Error: can't lock result picture"},
    {7, "General Error: can't get DIB object"},
    {8, "General Error: \"mask\" parameter is nil"},
    {9, "General Error: can't lock \"mask\" picture"},
    {10, "General Error: \"mask\" is not same size as \"source\""},
    {11, "General Error: \"mask\" is not greyscale (1, 2, 4, or 8 bit)"},
    {12, "General Error: \"mask\" is not black and white (1 bit)"},
    {13, "General Error: \"overlay\" parameter is nil"},
    {14, "General Error: can't lock \"overlay\" picture"},
    {15, "General Error: \"overlay_fraction\" positioned out of bounds"},
    {16, "General Error: \"overlay\" positioned out of bounds"},
    {17, "General Error: \"overlay\" is wrong size"},
    {18, "General Error: \"addend\" is nil"},
    {19, "General Error: can't lock \"addend\" picture"},
    {20, "General Error: \"addend\" is wrong size"},
    {21, "General Error: \"subtractend\" is nil"},
    {22, "General Error: can't lock \"subtractend\" picture"},
    {23, "General Error: \"subtractend\" is wrong size"},
    {24, "General Error: \"color_matrix\" parameter is nil"},
    {25, "General Error: \"convolution\" parameter is nil"},
    {26, "KVT_Pixelate Error: \"start_row\" parameter is out of bounds"},
    {27, "KVT_Pixelate Error: \"start_col\" parameter is out of bounds"},
    {28, "KVT_Pixelate Error: \"row_count\" parameter is out of bounds"},
    {29, "KVT_Pixelate Error: \"col_count\" parameter is out of bounds"},
    {30, "KVT_Pixelate Error: \"pixelation\" parameter is out of bounds"},
    {31, "Rotate Error: \"rotation\" parameter is out of bounds"},
    {32, "Rotate Error: \"rotation_oversample\" parameter is out of bounds"},
    {33, "Shear Error: \"shear_pixels\" parameter is out of bounds"},
    {34, "Stretch Error: \"width\" parameter is out of bounds"},
    {35, "Stretch Error: \"height\" parameter is out of bounds"},
    {36, "Stretch Error: \"oversample\" parameter is out of bounds"},
    {37, "Stretch Error: \"blur\" parameter is out of bounds"},
    {38, "Color Error: invalid selection"},
    {39, "Color Error: invalid trim area"},
    {40, "Color Error: red parameter out of bounds"},
    {41, "Color Error: green parameter out of bounds"},
    {42, "Color Error: blue parameter out of bounds"},
    {43, "Color Error: degrees out of bounds"},
    {44, "Color Error: saturation factor out of bounds"},
    {45, "Color Error: brightness factor out of bounds"},
    {46, "Color Error: ant size out of bounds"},
    {47, "Color Error: ant state out of bounds"},
    {48, "Color Error: bits per channel out of bounds"},
    {49, "Compare Error: \"compare\" parameter is nil"},
    {50, "Compare Error: can't lock \"compare\" picture"},
};

}  // namespace

int32_t lastError() { return g_lastError; }
void setLastError(int32_t code) { g_lastError = code; }

// Returns a string literal in each case, never null, so the caller may measure it and must not
// free it. For example, 10 gives the mask size message, while 51 matches no row and gives "Unknown
// Error".
const char *errorMessage(int32_t code) {
  for (const Message &m : kMessages) {
    if (m.code == code) return m.text;
  }
  return "Unknown Error";
}

int32_t KVT_GetLastError() { return g_lastError; }

// Takes the code as an argument and does not look at the stored one. The result is null when the
// host offers no entry point to build strings.
HostString *KVT_GetErrorMessage(int32_t code) {
  const char *text = errorMessage(code);
  return host::buildString(text, static_cast<int32_t>(std::strlen(text)));
}

}  // namespace kvt
