type
  TArr = array[1..4] of Integer;
  TDyn = array of string;
  TRec = record N: Integer; S: string; end;
  TSet = set of 0..31;
var
  G0: string;
  G1: Double;
  G2: Variant = 'v';
  G3: TSet;
  G4: Integer;
  G5: Boolean;
procedure R0(P6: Integer; P7: Char);
var
  L8: TRec;
  I9: Integer;
  I10: Integer;
  C11: Integer;
begin
  if (P6 <= 0) then
    Exit;
  for I9 := (-1) to (I9 mod 4) do
    for I10 := 4 to 5 do
      begin
        case (-36) of
          (-3):
            L8.N := P6;
          2:
            Print((G0[1] <> P7));
        else
          Print(((G2 + G0) + ('5' + #255)));
          Print(15);
        end;
        begin
          C11 := 4;
          while (C11 > 0) do
          begin
            Dec(C11);
            L8.N := (P6 shl 3);
          end;
        end;
      end;
  Print((G3 + [5..18, 17, 9]));
  G4 := 2147483647;
  P7 := G0[(not G4)];
  try
    if (G3 <> [5]) then
      begin
        try
          L8.S := P7;
        except
          Print(P7);
        end;
        Print(L8.S);
      end;
    if G5 then
      begin
        try
          G4 := (1 and (-2147483647));
          Print((Int64(-1) * 2));
        except
          on E12: EDivByZero do
            P7 := Chr(Low(Integer));
        end;
        Inc(G4, (2147483646 shr P6));
      end
    else
      try
        R0((P6 - 1), G0[3]);
        Print(P7);
      except
        P7 := P7;
      end;
  except
    on E13: EConvertError do
      Print(((E13.ClassName + ': ') + E13.Message));
    else
      G4 := Int64(-1);
  end;
  L8.N := 10;
end;
begin
  try
    Print((G3 * (G3 - G3)));
    Print((Ord('Z') or (255 mod 49)));
  except
    on E: Exception do
      Print('uncaught ' + E.ClassName + ': ' + E.Message);
  end;
end.
