#pragma once
// The screen-region translator's own texts that differ from their Windows wording, in one
// place for review: they name the Linux packages and settings instead.
namespace tavro::vision::texts {

inline constexpr const char* kOcrUnavailable =
    "OCR indisponível: nenhum pacote de idioma OCR instalado (Linux → instale o Tesseract com um idioma, por "
    "exemplo: sudo apt install tesseract-ocr-por tesseract-ocr-spa tesseract-ocr-eng).";

inline constexpr const char* kCaptureFailed = "Captura falhou: {e}. Verifique permissão de Gravação de Tela em Privacidade.";

}  // namespace tavro::vision::texts

namespace tavro::vision::texts {

inline constexpr const char* kCloudNeedsAccount =
    "O tradutor Tavro Cloud precisa da sua conta: entre na sua conta Tavro em Ajustes para traduzir.";
inline constexpr const char* kNoGeminiKey = "Chave Gemini não configurada. Vá em Settings → Tradutor.";
inline constexpr const char* kNoLocalEngine = "motor local: o motor local ainda não está disponível no Linux";
inline constexpr const char* kNoTranslator =
    "Nenhum tradutor configurado. Abra Ajustes → Tradução e ative o Tavro Cloud";
inline constexpr const char* kRepeatNeedsRegion = "Faça um recorte primeiro — aí o repetir usa a mesma região.";
inline constexpr const char* kNoTextNote = "[Sem texto detectado na seleção]";

}  // namespace tavro::vision::texts
