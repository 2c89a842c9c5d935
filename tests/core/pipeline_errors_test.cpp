/*
 * Compares the exact text that display() gives for translation, speech recognition and audio
 * errors with the expected Portuguese messages.
 */
#include "tavro/core/pipeline_errors.hpp"

#include <gtest/gtest.h>

namespace tavro {
namespace {

TEST(PipelineErrors, DisplayTexts) {
  using AK = AudioError::Kind;
  struct Case {
    // Both strings are built with the table, so the loop only compares. PermissionDenied and
    // DeviceChanged show a fixed sentence, while failed("") still shows its prefix, colon and
    // trailing space.
    std::string shown, expected;
  } cases[] = {
      {MtError::unavailable("x").display(), "tradutor indisponível: x"},
      {MtError::failed("HTTP 500: y").display(), "falha de tradução: HTTP 500: y"},
      {AsrError::unavailable("m").display(), "ASR indisponível: m"},
      {AsrError::failed("").display(), "falha de transcrição: "},
      {AudioError{AK::PermissionDenied, ""}.display(), "permissão de captura negada"},
      {AudioError{AK::Unsupported, "z"}.display(), "recurso não suportado: z"},
      {AudioError{AK::DeviceChanged, ""}.display(), "dispositivo de áudio mudou"},
      {AudioError::backend("stream já iniciado").display(), "erro do backend de áudio: stream já iniciado"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.shown, c.expected);
}

}  // namespace
}  // namespace tavro
