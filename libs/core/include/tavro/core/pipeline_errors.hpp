#pragma once
// The error kinds of the three stages of the caption pipeline, each with its fixed display
// text. The carried text is inserted unchanged, also when it is empty.
#include <string>

namespace tavro {

struct MtError {
  enum class Kind { Unavailable, Failed };
  Kind kind;
  std::string detail;

  static MtError unavailable(std::string d) { return {Kind::Unavailable, std::move(d)}; }
  static MtError failed(std::string d) { return {Kind::Failed, std::move(d)}; }
  std::string display() const {
    return (kind == Kind::Unavailable ? "tradutor indisponível: " : "falha de tradução: ") + detail;
  }
};

struct AsrError {
  enum class Kind { Unavailable, Failed };
  Kind kind;
  std::string detail;

  static AsrError unavailable(std::string d) { return {Kind::Unavailable, std::move(d)}; }
  static AsrError failed(std::string d) { return {Kind::Failed, std::move(d)}; }
  std::string display() const {
    return (kind == Kind::Unavailable ? "ASR indisponível: " : "falha de transcrição: ") + detail;
  }
};

struct AudioError {
  enum class Kind { PermissionDenied, Unsupported, DeviceChanged, Backend };
  Kind kind;
  std::string detail;  // empty for the kinds that carry nothing

  static AudioError backend(std::string d) { return {Kind::Backend, std::move(d)}; }
  std::string display() const {
    switch (kind) {
      case Kind::PermissionDenied: return "permissão de captura negada";
      case Kind::Unsupported: return "recurso não suportado: " + detail;
      case Kind::DeviceChanged: return "dispositivo de áudio mudou";
      case Kind::Backend: break;
    }
    return "erro do backend de áudio: " + detail;
  }
};

}  // namespace tavro
