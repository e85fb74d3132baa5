export { shakeWindow, shakeWindowOnce, SHAKE_AMPLITUDE, SHAKE_DURATION_MS, SHAKE_STEP_MS, type ShakeTarget } from '@/features/nudges/shake-window';
