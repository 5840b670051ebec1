type
  TArr = array[1..4] of Integer;
  TDyn = array of string;
  TRec = record N: Integer; S: string; end;
  TSet = set of 0..31;
var
  G0: Integer;
  G1: Char;
  G2: Double;
  G3: Char;
  G4: TSet;
  G5: Boolean;
  G6: Boolean;
  G7: string;
  I11: Integer;
procedure R0;
var
  L8: Double;
  L9: Int64;
  L10: Variant;
begin
  L10 := 2;
  case G7 of
    'cc', 'ff':
      Print((G4 + [7..19, 31]));
    'gg'..'hh':
      G1 := G1;
    'ii':
      Print(((2147483647 shr 22) - L9));
    'll', 'mm':
      L9 := L9;
  end;
  Print((-9.75));
  G1 := Chr(Length(G7));
  L8 := (Length('Zz') + ((G0 xor Low(Int64)) or G0));
end;
begin
  try
    Print((False xor (G0 <> G0)));
    for I11 := (-1) to 5 do
      G4 := G4;
    Print((G1 + IntToStr(High(Int64))));
  except
    on E: Exception do
      Print('uncaught ' + E.ClassName + ': ' + E.Message);
  end;
end.
