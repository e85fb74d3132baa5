/**
 * Colour emoji faces, named after a stack's own faces: names and messages with emoji are drawn with them
 * wherever the stack's faces have no glyph (Windows, macOS and Linux each bring one of them).
 */
export const EMOJI_FACES = '"Segoe UI Emoji", "Apple Color Emoji", "Noto Color Emoji"';

/** The pixel face of menus and most controls, with its fallbacks. */
export const PIXEL_FONT_STACK = `"Pixelated MS Sans Serif", Tahoma, Arial, sans-serif, ${EMOJI_FACES}`;

/** The face of contact names and links. */
export const VERDANA_STACK = `Verdana, Tahoma, Arial, sans-serif, ${EMOJI_FACES}`;
