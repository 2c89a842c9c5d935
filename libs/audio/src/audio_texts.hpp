#pragma once
// Every text the audio capture shows or carries in its errors, in one place.
#include <string>
#include <string_view>

namespace tavro::audio::texts {

inline constexpr std::string_view kAlreadyStarted = "stream já iniciado";
inline constexpr std::string_view kStartTimeout = "timeout ao iniciar a captura PulseAudio";
inline constexpr std::string_view kReadyDropped = "receiver de ready dropado";
inline constexpr std::string_view kNoThread = "não foi possível criar a thread de captura";
inline constexpr std::string_view kUnknownDevice = "<desconhecido>";

// Labels of the device-opening steps; each error reads "label: cause".
inline constexpr std::string_view kMainloop = "criar mainloop PulseAudio";
inline constexpr std::string_view kContext = "criar contexto PulseAudio";
inline constexpr std::string_view kConnect = "conectar ao servidor PulseAudio";
inline constexpr std::string_view kFormat = "formato do dispositivo";
inline constexpr std::string_view kStreamNew = "criar stream";
inline constexpr std::string_view kStreamConnect = "iniciar stream";
inline constexpr std::string_view kCancelled = "cancelado";
inline constexpr std::string_view kNoDevice = "dispositivo de captura indisponível";
inline constexpr std::string_view kInvalidFormat = "formato inválido";

inline std::string step_error(std::string_view label, std::string_view cause) {
  std::string out(label);
  out += ": ";
  out += cause;
  return out;
}

// "device default (Render): cause" or "(Capture)", by the data flow of the source.
inline std::string device_default_error(bool render, std::string_view cause) {
  std::string out = "device default (";
  out += render ? "Render" : "Capture";
  out += "): ";
  out += cause;
  return out;
}

}  // namespace tavro::audio::texts
