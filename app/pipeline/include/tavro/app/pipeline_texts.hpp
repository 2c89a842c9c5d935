#pragma once
// The caption pipeline's user-facing texts, kept together so the platform wording is easy to
// review in one place.
#include <string_view>

namespace tavro::app::texts {

inline constexpr std::string_view kOverlayMissing = "janela overlay não encontrada";
inline constexpr std::string_view kGeminiKeyMissing = "Adicione a chave do Gemini em Settings antes de iniciar.";
inline constexpr std::string_view kLocalModelMissing =
    "Baixe o tradutor local em Ajustes → Tradução (ou troque pro Tavro Cloud) antes de iniciar.";
// "modelo `{id}` não baixado — baixe em Settings"
inline constexpr std::string_view kModelMissingBefore = "modelo `";
inline constexpr std::string_view kModelMissingAfter = "` não baixado — baixe em Settings";
// While the model the user waits for is on its way: "baixando o modelo `{id}`…"
inline constexpr std::string_view kModelDownloadingBefore = "baixando o modelo `";
inline constexpr std::string_view kModelDownloadingAfter = "`…";
// When its last download failed: "modelo `{id}` não baixado ({reason}) — tente de novo em Settings"
inline constexpr std::string_view kModelFailedMiddle = "` não baixado (";
inline constexpr std::string_view kModelFailedAfter = ") — tente de novo em Settings";

// overlay:status texts.
inline constexpr std::string_view kPaused = "pausado";
inline constexpr std::string_view kLive = "ao vivo";
inline constexpr std::string_view kLoading = "carregando…";
inline constexpr std::string_view kTranscribing = "transcrevendo";
inline constexpr std::string_view kSilence = "silêncio";
inline constexpr std::string_view kMtError = "erro MT";
// A failed translation's status: "erro MT — {the translator's reason and fix}".
inline constexpr std::string_view kMtErrorReason = " — ";
inline constexpr std::string_view kStopped = "parado";
// A Whisper model became usable (downloaded or made active) while the line said it was missing.
inline constexpr std::string_view kReadyToStart = "pronto — inicie em Settings";
inline constexpr std::string_view kAddGeminiKey = "adicione sua chave em Tradução";
inline constexpr std::string_view kChooseCloud = "escolha Tavro Cloud em Tradução";
inline constexpr std::string_view kAsrError = "erro ASR";
inline constexpr std::string_view kCaptureError = "erro captura — permissão de microfone?";
// The Linux reason when no sound server answered.
inline constexpr std::string_view kCaptureNoServer = "erro captura — servidor de som (PulseAudio/PipeWire) inacessível";
// A run that ends on its own tells the user why.
inline constexpr std::string_view kSignInNeeded = "entre na sua conta em Conta";
inline constexpr std::string_view kCaptureLost = "captura encerrada — inicie de novo";
inline constexpr std::string_view kWorkerFailed = "erro interno — inicie de novo";
inline constexpr std::string_view kNoWorkerThread = "sem recursos para iniciar a tradução — tente de novo";
// Shown from the start until a history file of an earlier version has been upgraded.
inline constexpr std::string_view kHistoryUpgrading = "atualizando o histórico…";
// The history did not open: nothing this run captions is kept (the overlay keeps saying so).
inline constexpr std::string_view kHistoryOff = "histórico desativado nesta sessão";

inline constexpr std::string_view kLocalEngineUnavailable = "o motor local ainda não está disponível no Linux";

}  // namespace tavro::app::texts
