type
  TArr = array[1..4] of Integer;
  TDyn = array of string;
  TRec = record N: Integer; S: string; end;
  TSet = set of 0..31;
var
  G0: Variant = 'v';
  G1: TDyn;
  G2: TRec;
  G3: Double;
  G4: TRec;
  G5: Boolean;
  G6: string;
  G7: TRec;
  G8: Integer;
function R0(var P9: string; const P10: Integer; P11: Char; P12: Integer): Integer;
var
  L14: Integer;
begin
  try
    with G7 do
      begin
        Print(S);
        try
          Print(P10);
          G6 := G6 + IntToStr((N div Ord(P11))) + P11 + (P11 + Copy('Zz', (G8 - 2147483647), Length(G6)));
          P9 := #0;
        finally
          Print(G6);
        end;
      end;
    with G7 do
      begin
        Result := (((15 and Result) - (N xor 2147483646)) + (Low(Int64) or ((-7) + N)));
        S := 'a'#0'b';
      end;
  except
    on E15: EZeroDivide do
      Print(((E15.ClassName + ': ') + E15.Message));
  end;
end;
function R1(P16: string = 'def'): string;
var
  L18: TDyn;
begin
  raise Exception.Create(Copy(#220'n'#239'c'#246'de '#8364, G8, (7 mod G8)));
end;
begin
  try
    G6 := G6 + '';
    Print(G6[((G8 and 3) + 1)]);
    G3 := 2.25;
    try
      G7.N := (-G8);
    except
      on E19: EConvertError do
        Print(((E19.ClassName + ': ') + E19.Message));
    end;
  except
    on E: Exception do
      Print('uncaught ' + E.ClassName + ': ' + E.Message);
  end;
end.
