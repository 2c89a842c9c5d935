#pragma once
// The screen-region translator's fixed texts, in one place for review. Those whose Windows
// wording names a Windows facility name the Linux counterpart here (the recognition packages,
// the local engine's platform, the display a capture needs).
namespace tavro::vision::texts {

inline constexpr const char* kOcrUnavailable =
    "OCR indisponível: nenhum pacote de idioma OCR instalado (Linux → instale o Tesseract com um idioma, por "
    "exemplo: sudo apt install tesseract-ocr-por tesseract-ocr-spa tesseract-ocr-eng).";
inline constexpr const char* kCaptureFailed = "Captura falhou: {e}. Verifique se a sessão gráfica (X11) está acessível.";
// A capture the X server refused (a Wayland session's XWayland) with no screenshot portal to
// read the screen instead; the card and the overlay say it as it stands.
inline constexpr const char* kScreenUnreadable = "esta sessão não deixa programas lerem a tela";
inline constexpr const char* kNoTextNote = "[Sem texto detectado na seleção]";
inline constexpr const char* kRepeatNeedsRegion = "Faça um recorte primeiro — aí o repetir usa a mesma região.";
// The answer of a region flow that a later region replaced before its card.
inline constexpr const char* kRegionFlowReplaced = "substituída por uma região mais nova";
// The answer of a recognition told to stop before it finished.
inline constexpr const char* kRecognitionStopped = "reconhecimento interrompido";
// Before a flow's failure that the overlay shows in place of the selection that asked.
inline constexpr const char* kVisionFailedPrefix = "Vision falhou: ";

// Why a recognised text was not translated.
inline constexpr const char* kNoTranslator =
    "Nenhum tradutor configurado. Abra Ajustes → Tradução e ative o Tavro Cloud";
inline constexpr const char* kCloudNeedsAccount =
    "O tradutor Tavro Cloud precisa da sua conta: entre na sua conta Tavro em Ajustes para traduzir.";
inline constexpr const char* kNoGeminiKey = "Chave Gemini não configurada. Vá em Settings → Tradutor.";
inline constexpr const char* kNoLocalEngine = "motor local: o motor local ainda não está disponível no Linux";

}  // namespace tavro::vision::texts
